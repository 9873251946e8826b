// The client's message window, with the display choices named: a call that passes five bare
// flags in the client's order is five chances to swap two.
#pragma once

#include "client_interface.h"

#include <string>

namespace ravelin {

// How a message is shown; combined with |.
enum MessageFlag : unsigned {
    kShowHandler = 1U << 0,        // the handler's name stands before the text
    kUnread = 1U << 1,             // the message counts as unread
    kUnreadEvenIfBusy = 1U << 2,   // ... even while the controller is busy
    kFlash = 1U << 3,              // the handler's tab flashes
    kNeedsConfirmation = 1U << 4,  // the controller must confirm it
};

// A message to read when there is time: an announcement, a diagnostic, an answer to a command.
inline constexpr unsigned kNotice = kShowHandler | kUnread;
// A message that the controller is to see even while busy: a failure, a change of role.
inline constexpr unsigned kAlert = kNotice | kUnreadEvenIfBusy;

inline void ShowMessage(EuroScopePlugIn::CPlugIn& plugIn, const char* handler, const char* sender,
                        const std::string& text, unsigned flags) {
    plugIn.DisplayUserMessage(handler, sender, text.c_str(), (flags & kShowHandler) != 0,
                              (flags & kUnread) != 0, (flags & kUnreadEvenIfBusy) != 0,
                              (flags & kFlash) != 0, (flags & kNeedsConfirmation) != 0);
}

}  // namespace ravelin
