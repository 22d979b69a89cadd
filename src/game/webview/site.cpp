#include <cstdint>
#include <optional>
#include <string>

#include "game/webview/drill_link.hpp"
#include "game/webview/webview.hpp"

namespace quorvex::game::webview {
namespace {

using interop::types::AppMessage;

// A JSON string literal is also a JavaScript one.
std::string string_literal(std::string_view text) {
    qv_config::json::Writer writer;
    writer.string(text);
    return std::move(writer).take();
}

// Runs in every site page before its own scripts: the drill start the site calls, the Quit entry,
// the settings links, the full-screen key and the hand-back of a finished drill. A start asked for
// while an earlier one waits for its drill's document replaces it: one drill comes of them. Each
// ask is told to the game as it is made (with the link whose try made it, if one did), and its
// start carries its number, so that the game can tell it from a drill link that came before or
// after it; the start-up script's drill is number 0.
constexpr std::string_view page_script = R"js(__VERSION__='3.0.17-Desktop';(function(){
function post(m){window.ipc.postMessage(JSON.stringify(m));}
function param(n){try{return new URL(window.location.href).searchParams.get(n);}catch(e){return null;}}
function activePlaylist(){try{var s=window.webStore;if(s&&s.state&&s.state.activePlaylist!==undefined&&s.state.activePlaylist!==null)return s.state.activePlaylist;}catch(e){}return null;}
var lastStart=0;
function startDrill(id,data,startUp){
var start=++lastStart;
var asked=startUp?0:start;
var link=typeof window.__QV_LINK__==='number'?window.__QV_LINK__:null;
if(!startUp)post(link===null?{type:'drill-asked',asked:asked}:{type:'drill-asked',asked:asked,link:link});
fetch('/api/v2/gameconfig/'+id).then(function(r){return r.json();}).then(function(doc){
if(start!==lastStart)return;
try{window.localStorage.setItem('last-drill',String(id));}catch(e){}
doc.origin_url=window.location.href;
doc.user_agent=navigator.userAgent;
if(data&&data.objective!==undefined)doc.objective_bar=data.objective;
var source=data&&data.source!==undefined?data.source:param('source');
var after={source:source===undefined?null:source};
if(data){for(var k in data){if(Object.prototype.hasOwnProperty.call(data,k))after[k]=data[k];}}
doc.post_drill_data=after;
doc.session_store=JSON.stringify({activePlaylist:activePlaylist()});
post({type:'start-drill',drill:doc,asked:asked});
}).catch(function(e){console.error('Could not start drill '+id+': '+e);});
}
window.CAPTURE_PLAY_DRILL=function(arg){var id,data={};for(var k in arg){if(!Object.prototype.hasOwnProperty.call(arg,k))continue;if(k==='drillId')id=arg[k];else data[k]=arg[k];}startDrill(id,data);};
function copyData(from,to){if(!from)return;for(var i=0;i<from.attributes.length;i++){var a=from.attributes[i];if(a.name.indexOf('data-')===0)to.setAttribute(a.name,a.value);}}
window.addEventListener('load',function(){
var menu=document.querySelector('.leftbar__bottom .dropdown-menu');
if(menu){var link=document.createElement('a');link.className='leftbar__link';copyData(document.querySelector('.leftbar__bottom .leftbar__link'),link);link.href='#';
var icon=document.createElement('i');icon.className='fa fa-times';copyData(document.querySelector('.leftbar__bottom .leftbar__link i'),icon);
link.appendChild(icon);link.appendChild(document.createTextNode('Quit'));
link.addEventListener('click',function(e){e.preventDefault();post({type:'exit'});});menu.appendChild(link);}
var settings=window.location.origin+'/user#/settings';
document.querySelectorAll('a[href]').forEach(function(a){if(a.href.indexOf(settings)===0){a.addEventListener('click',function(e){e.preventDefault();post({type:'settings'});});}});
if(typeof window.__POST_DRILL_DATA__!=='undefined'&&window.webStore&&typeof window.webStore.commit==='function')window.webStore.commit('setActiveDrill',window.__POST_DRILL_DATA__);
});
document.addEventListener('keydown',function(e){if(e.code==='F11'){e.preventDefault();post({type:'toggle-fullscreen'});}},true);
if(typeof window.__IMMEDIATE_DRILL__!=='undefined')startDrill(window.__IMMEDIATE_DRILL__,undefined,true);
})();)js";

} // namespace

std::string site_address(const WebviewStore& store) {
    return store.show_drill_summary ? store.url + std::string(drill_summary_anchor) : store.url;
}

std::string site_init_script(const WebviewStore& store, std::string_view info) {
    std::string script = "__INFO__=" + string_literal(info) + ";";
    // The session store is the site's own JSON text: one that does not parse reaches it as null.
    script += "__SESSION_STORE__=(function(t){try{return JSON.parse(t);}catch(e){return null;}})(" +
              string_literal(store.session_store) + ");";
    if (store.load_drill_id) script += "__IMMEDIATE_DRILL__=" + std::to_string(*store.load_drill_id) + ";";
    if (store.post_drill_data) {
        script += "__POST_DRILL_DATA__=JSON.parse(" + string_literal(qv_config::json::dump(*store.post_drill_data)) + ");";
    }
    script += page_script;
    return script;
}

namespace {

// A count a message names under `key` (the page's ask, the link that made it); none when it names
// none.
std::optional<std::uint64_t> count_named(const qv_config::json::Value& message, std::string_view key) {
    const qv_config::json::Value* value = message.find(key);
    if (value == nullptr || value->kind() != qv_config::json::Value::Kind::Unsigned) return std::nullopt;
    return value->as_unsigned();
}

} // namespace

void handle_site_ipc(const interop::AppMessageSender& sender, std::string_view body, PageDrillStarts* starts) {
    auto parsed = qv_config::json::parse(body);
    if (!parsed) return;
    const qv_config::json::Value* type = parsed->find("type");
    if (type == nullptr || !type->is_string()) return;
    const std::string& name = type->as_string();
    if (name == "exit") {
        sender.send(AppMessage{AppMessage::Exit{}});
    } else if (name == "settings") {
        sender.send(AppMessage{AppMessage::ToggleSettings{true}});
    } else if (name == "drill-asked") {
        if (const auto number = count_named(*parsed, "asked"); starts != nullptr && number) {
            note_page_drill_ask(*starts, *number, count_named(*parsed, "link"));
        }
    } else if (name == "start-drill") {
        if (starts != nullptr && !take_page_drill_start(*starts, count_named(*parsed, "asked"))) return;
        const qv_config::json::Value* drill = parsed->find("drill");
        sender.send(AppMessage{AppMessage::StartGame{drill != nullptr ? *drill : qv_config::json::Value()}});
    } else if (name == "toggle-fullscreen") {
        sender.send(AppMessage{AppMessage::ToggleFullscreen{true}});
    }
}

std::string cookie_text(const std::vector<engine::web::Cookie>& cookies) {
    std::string text;
    for (const auto& cookie : cookies) {
        if (!text.empty()) text += ";";
        text += cookie.name + "=" + cookie.value;
    }
    return text;
}

} // namespace quorvex::game::webview

namespace quorvex::game::util::info {

std::string debug_info(const engine::window::GraphicsAdapter& adapter) {
    return "Quorvex v3.0.17-Desktop Debug Info\n\nAdapterInfo {\n    name: " + adapter.name +
           ",\n    vendor: " + std::to_string(adapter.vendor_id) + ",\n    device: " + std::to_string(adapter.device_id) +
           ",\n    device_type: " + adapter.device_type + ",\n    driver: " + adapter.driver +
           ",\n    driver_info: " + adapter.driver_info + ",\n    backend: " + adapter.backend + ",\n}\n";
}

} // namespace quorvex::game::util::info
