#!/usr/bin/env python3
"""A stand-in web service for game_bench's site mode: its home page starts one drill as soon as
it loads, as a player's click on a drill card would; the drill's document is site_drill.json
beside this file and its level the level tests' small map. The update check hears that nothing
newer exists; a submitted record is taken. The page stamps the drill document it hands to the
program with its clock as the start-drill message goes (bench_t0, ms since the epoch), so a bench
can time the start from it.

Usage: fake_site.py PORT [REFUSED] [hold | stay | settings | unsupported]
  REFUSED: the program's first REFUSED checks of the site are answered with an error status, so
  it plays offline from its built-in menu until then.
  hold: the level is sent a few bytes every half second, so the drill's loading screen stays up;
  "level requested" is printed as its request comes.
  stay: the home page starts no drill, so the program idles on the site's page; "home served" is
  printed as the page goes out.
  settings: as stay, but the home page asks for the settings page as it loads, as a click on the
  site's settings link would.
  unsupported: the drill's document names a spawning mode the program does not play, so the drill
  start ends at the error-report screen.
Each drill document is announced with "drill served" as it goes out.
"""
import http.server
import json
import pathlib
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
DRILL = (HERE / "site_drill.json").read_bytes()
LEVEL = (HERE.parent.parent / "tests/src/game/level/maps/map.glb").read_bytes()
STAY = b"""<!doctype html><html><body style='background:#246;color:#fff;font:28px sans-serif'>
<h1>Bench site</h1></body></html>"""
HOME = b"""<!doctype html><html><body style='background:#246;color:#fff;font:28px sans-serif'>
<h1>Bench site</h1><script>
window.fetch = (function (fetch) {
  return function () {
    return fetch.apply(this, arguments).then(function (answer) {
      var json = answer.json.bind(answer);
      answer.json = function () { return json().then(function (doc) { doc.bench_t0 = Date.now(); return doc; }); };
      return answer;
    });
  };
})(window.fetch);
window.addEventListener('load', function () { window.CAPTURE_PLAY_DRILL({drillId: 1}); });
</script></body></html>"""
SETTINGS = STAY.replace(b"</body>", b"""<script>
window.addEventListener('load', function () { window.ipc.postMessage(JSON.stringify({type: 'settings'})); });
</script></body>""")
UNSUPPORTED = DRILL.replace(b'"spawn_mode": "Random3D"', b'"spawn_mode": "Peripheral"')
NOTHING_NEWER = json.dumps({"version": "0.0.0", "url": "", "signature": "", "format": "appimage"}).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    refused = 0
    hold = False
    home = HOME
    drill = DRILL

    def answer(self, status, body=b"", kind="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def dribble(self, body, kind):
        print("level requested", flush=True)
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        for start in range(0, len(body), 4):
            self.wfile.write(body[start:start + 4])
            self.wfile.flush()
            time.sleep(0.5)

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/desktop-app/version.json":
            self.answer(200, NOTHING_NEWER)
        elif path.startswith("/api/v2/gameconfig/"):
            self.answer(200, Handler.drill)
            print("drill served", flush=True)
        elif path == "/3dGame/assets/scenes/DefaultRoom.glb":
            if Handler.hold:
                self.dribble(LEVEL, "model/gltf-binary")
            else:
                self.answer(200, LEVEL, "model/gltf-binary")
        elif path == "/" or path == "/app":
            if Handler.refused > 0:
                Handler.refused -= 1
                self.answer(503)
            else:
                self.answer(200, Handler.home, "text/html")
                print("home served", flush=True)
        else:
            self.answer(404)

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        self.answer(201 if self.path.startswith("/api/v1/performance") else 404)

    def log_message(self, *args):
        pass


if __name__ == "__main__":
    Handler.refused = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    Handler.hold = "hold" in sys.argv[3:]
    if "stay" in sys.argv[3:]:
        Handler.home = STAY
    if "settings" in sys.argv[3:]:
        Handler.home = SETTINGS
    if "unsupported" in sys.argv[3:]:
        Handler.drill = UNSUPPORTED
    http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
