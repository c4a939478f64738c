// status.cpp: the timed status message.
#include "menu/status.h"

#include "menu/draw_natives.h"
#include "shell/host_api.h"
#include "shell/native.h"

using namespace draw_natives;

StatusLine status_line;

namespace {

// Once found expired the message is dropped, so it cannot come back when the counter
// has gone all the way round.
bool status_live() {
    if (!status_line.has_message) return false;
    if (GetTickCount() - status_line.shown_tick < StatusShowMs) return true;
    status_line.has_message = false;
    return false;
}

} // namespace

void show_status(std::string_view text) {
    status_line.text.assign(text);
    status_line.shown_tick = GetTickCount();
    status_line.has_message = true;
}

void draw_status() {
    if (!status_live()) return;
    NativeCall(SetTextFont, 0);
    NativeCall(SetTextScale, 0.55f, 0.55f);
    NativeCall(SetTextColour, 255, 255, 255, 255);
    NativeCall(SetTextWrap, 0.0f, 1.0f);
    NativeCall(SetTextCentre, true);
    NativeCall(SetTextDropShadow, 0, 0, 0, 0, 0);
    // White on a bright sky needs its outline; the five-argument outline draws none.
    NativeCall(SetTextOutlineBlack);
    NativeCall(BeginDrawText, "STRING");
    NativeCall(AddTextString, status_line.text.c_str());
    NativeCall(EndDrawText, 0.5f, 0.5f, 0);
}
