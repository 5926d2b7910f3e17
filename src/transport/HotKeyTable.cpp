#include "transport/HotKeyTable.h"

namespace vt::transport {

HotKeyAction CharacterHotKey(int KeyAscii, const SharedState& st) {
    using A = HotKeyAction;
    switch (KeyAscii) {
    case ' ':  // Play while stopped, otherwise Stop
        return st.TransportState == 0 ? A{A::Command, 0, true} : A{A::Command, 1, true};
    case 'w':
    case '%':
        return {A::Command, 3, true};  // REW
    case 'f':
    case '\'':
        return {A::Command, 2, true};  // FF
    case 'r':
        return {A::Command, 4, true};  // REC, or punch out while recording
    case 'j':  // jog on/off, but never out of play or a wind
        if (st.JogActive || st.TransportState == 0) return {A::Command, 5};
        return {};
    case 'h':
        return {A::Command, 8};  // shuttle reverse step (jog mode only)
    case 'k':
        return {A::Command, 9};  // shuttle forward step (jog mode only)
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
        return {A::Locate, static_cast<int16_t>(KeyAscii - '1'), true, true};
    default:
        return {};
    }
}

} // namespace vt::transport
