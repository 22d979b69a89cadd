#pragma once
// The pointer's back and forward buttons in a view's page. The browser engine hands a page both as
// a press of no button at all, which a page reads as the main button (button 0, with no button
// held). Part of the browser engine's module: the toolkit's headers stay inside it.

#include <webkit2/webkit2.h>

namespace engine::web::side_buttons {

// From now on the presses and releases of the back and forward buttons (the toolkit's buttons 8
// and 9) in `view` are kept from the browser engine; its page gets mousedown and mouseup events
// with their own numbers, 3 and 4, at the pointer instead.
void pass_to_page(WebKitWebView* view);

} // namespace engine::web::side_buttons
