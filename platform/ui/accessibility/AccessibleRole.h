#pragma once

// What a screen reader is told an object is, and the states it may be in, numbered as the
// AT-SPI2 protocol numbers them (at-spi2-core, atspi/atspi-constants.h: AtspiRole, AtspiStateType),
// so the bridge sends them as they are.

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace platform {

enum class AccessibleRole : std::uint32_t {
    // Not an object of its own: a plain container, whose subviews belong to the nearest
    // object above it.
    Invalid = 0,
    Alert = 2,
    Animation = 3,
    Dialog = 16,
    Filler = 20,
    Frame = 23,
    Image = 27,
    Label = 29,
    List = 31,
    ListItem = 32,
    Panel = 39,
    PasswordText = 40,
    ProgressBar = 42,
    PushButton = 43,
    ScrollPane = 49,
    Slider = 51,
    Text = 61,
    ToggleButton = 62,
    ToolBar = 63,
    Application = 75,
    Entry = 79,
    Heading = 83,
    Notification = 101,
};

// The role's name as AT-SPI gives it ("push button", "toggle button").
std::string_view accessibleRoleName(AccessibleRole role);

enum class AccessibleState : std::uint32_t {
    Active = 1,
    Busy = 3,
    Checked = 4,
    Editable = 7,
    Enabled = 8,
    Focusable = 11,
    Focused = 12,
    Horizontal = 14,
    Modal = 16,
    MultiLine = 17,
    Pressed = 20,
    Resizable = 21,
    Selected = 23,
    Sensitive = 24,
    Showing = 25,
    SingleLine = 26,
    Visible = 30,
    Animated = 35,
    Checkable = 41,
    ReadOnly = 43,
};

// A set of states, bit n for state n (the protocol sends it as two 32-bit words).
class AccessibleStates {
public:
    constexpr AccessibleStates() = default;
    constexpr AccessibleStates(std::initializer_list<AccessibleState> states) {
        for (AccessibleState s : states) add(s);
    }
    constexpr void add(AccessibleState state) { m_bits |= bit(state); }
    constexpr void remove(AccessibleState state) { m_bits &= ~bit(state); }
    constexpr void set(AccessibleState state, bool on) { on ? add(state) : remove(state); }
    constexpr bool has(AccessibleState state) const { return (m_bits & bit(state)) != 0; }
    constexpr std::uint64_t bits() const { return m_bits; }
    constexpr bool operator==(const AccessibleStates&) const = default;

private:
    static constexpr std::uint64_t bit(AccessibleState s) {
        return std::uint64_t(1) << static_cast<std::uint32_t>(s);
    }
    std::uint64_t m_bits = 0;
};

// The state's name as AT-SPI events carry it ("checked", "focused").
std::string_view accessibleStateName(AccessibleState state);

}  // namespace platform
