#pragma once

// A change a screen reader is told of, between two snapshots of the tree or as the
// application announces it. Only the fields of its kind are set.

#include <cstdint>
#include <string>

#include "platform/ui/accessibility/AccessibleRole.h"

namespace platform {

struct AccessibleEvent {
    enum class Kind {
        ChildAdded,          // child at index of source (source's children after the change)
        ChildRemoved,        // child that was at index of source
        StateChanged,        // state of source turned on or off
        NameChanged,         // text: the new name
        DescriptionChanged,  // text: the new description
        ValueChanged,
        TextInserted,     // text at index (characters) of source's text
        TextRemoved,      // text that was at index
        Announcement,     // text to say, from source (the window, an alert)
        WindowActivated,  // source is the window a reader should follow now
    };
    Kind kind = Kind::StateChanged;
    std::uint32_t source = 0;
    std::uint32_t child = 0;
    int index = 0;
    AccessibleState state = AccessibleState::Showing;
    bool on = false;
    std::string text;
};

}  // namespace platform
