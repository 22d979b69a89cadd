#include "engine/web/webkit/side_buttons.hpp"

#include <string>

namespace engine::web::side_buttons {
namespace {

constexpr guint toolkit_back = 8;
constexpr guint toolkit_forward = 9;

// Fixed notation: a locale never comes into it, and the page reads it as a number.
std::string number(double value) {
    char text[64];
    g_ascii_formatd(text, sizeof text, "%.2f", value);
    return text;
}

// The script that gives the page one such event, at (x, y) of the view.
std::string page_event(bool pressed, unsigned toolkit_button, double x, double y) {
    const bool back = toolkit_button == toolkit_back;
    // The DOM numbers them 3 and 4; while held, they are 8 and 16 of the buttons held.
    const std::string button = back ? "3" : "4";
    const std::string held = pressed ? (back ? "8" : "16") : "0";
    return "(function(){var x=" + number(x) + ",y=" + number(y) +
           ";var t=document.elementFromPoint(x,y)||document.documentElement;if(!t)return;"
           "t.dispatchEvent(new MouseEvent('" + std::string(pressed ? "mousedown" : "mouseup") +
           "',{bubbles:true,cancelable:true,composed:true,view:window,clientX:x,clientY:y,button:" + button +
           ",buttons:" + held + "}));})()";
}

gboolean on_button(GtkWidget* widget, GdkEventButton* event, gpointer) {
    if (event->button != toolkit_back && event->button != toolkit_forward) return FALSE;
    // A double or triple press comes after its single press, which the page has had already.
    if (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE) {
        const std::string script = page_event(event->type == GDK_BUTTON_PRESS, event->button, event->x, event->y);
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(widget), script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    }
    return TRUE;
}

} // namespace

void pass_to_page(WebKitWebView* view) {
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), nullptr);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), nullptr);
}

} // namespace engine::web::side_buttons
