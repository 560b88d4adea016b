/*
 * Makes the items of a panel as plain values. Each factory has itemOf() fill the kind, name and
 * title, then sets the fields its kind uses and leaves the others at their defaults. The with...
 * methods change an item in place and return it, so calls can be chained. The last two methods
 * serve matching: one names a single choice, the other compares two items' structure.
 */
#include "platform/ui/PanelContent.h"

namespace platform {

namespace {

PanelItem itemOf(PanelItem::Kind kind, std::string name, std::string title) {
    PanelItem item;
    item.kind = kind;
    item.name = std::move(name);
    item.title = std::move(title);
    return item;
}

}  // namespace

PanelItem PanelItem::button(std::string name, std::string title, std::function<void()> press) {
    PanelItem item = itemOf(Kind::Button, std::move(name), std::move(title));
    item.press = std::move(press);
    return item;
}

PanelItem PanelItem::toggleSwitch(std::string name, std::string title, bool on,
                                  std::function<void(bool)> toggle) {
    PanelItem item = itemOf(Kind::Switch, std::move(name), std::move(title));
    item.on = on;
    item.toggle = std::move(toggle);
    return item;
}

PanelItem PanelItem::segments(std::string name, std::string title, std::vector<PanelChoice> choices,
                              int chosen, std::function<void(int)> choose) {
    PanelItem item = itemOf(Kind::Segments, std::move(name), std::move(title));
    item.choices = std::move(choices);
    item.chosen = chosen;
    item.choose = std::move(choose);
    return item;
}

PanelItem PanelItem::list(std::string name, std::string title, std::vector<PanelChoice> choices,
                          int chosen, std::function<void(int)> choose) {
    PanelItem item =
        segments(std::move(name), std::move(title), std::move(choices), chosen, std::move(choose));
    // A list holds the same data as segments; only the kind differs.
    item.kind = Kind::List;
    return item;
}

// The numbers are stored as given: nothing here clamps value to the range or checks step.
PanelItem PanelItem::slider(std::string name, std::string title, double minimum, double maximum,
                            double step, double value, std::function<void(double)> slide) {
    PanelItem item = itemOf(Kind::Slider, std::move(name), std::move(title));
    item.minimum = minimum;
    item.maximum = maximum;
    item.step = step;
    item.value = value;
    item.slide = std::move(slide);
    return item;
}

// The level goes into value, while minimum and maximum keep their defaults of 0 and 1.
PanelItem PanelItem::meter(std::string name, std::string title, double level) {
    PanelItem item = itemOf(Kind::Meter, std::move(name), std::move(title));
    item.value = level;
    return item;
}

// The text is stored as the title; detail stays empty until withDetail().
PanelItem PanelItem::note(std::string name, std::string text) {
    PanelItem item = itemOf(Kind::Note, std::move(name), std::move(text));
    return item;
}

// Sets the tooltip as well, replacing one given earlier by withTooltip().
PanelItem& PanelItem::withKey(std::string k, std::string tip) {
    key = std::move(k);
    tooltip = std::move(tip);
    return *this;
}

PanelItem& PanelItem::withTooltip(std::string tip) {
    tooltip = std::move(tip);
    return *this;
}

PanelItem& PanelItem::withDetail(std::string text) {
    detail = std::move(text);
    return *this;
}

PanelItem& PanelItem::withEnabled(bool on) {
    enabled = on;
    return *this;
}

std::string PanelItem::choiceName(std::size_t index) const {
    // With choices named "0" and "3", index 1 of "countdown" gives "countdown:3"; if the second
    // had no name it would give "countdown:1". An index past the end also falls back to its
    // number.
    const std::string which = index < choices.size() && !choices[index].name.empty()
                                  ? choices[index].name
                                  : std::to_string(index);
    return name + ":" + which;
}

bool PanelItem::sameShape(const PanelItem& other) const {
    // Comparing the counts first keeps the loop below within both vectors.
    if (kind != other.kind || name != other.name || choices.size() != other.choices.size())
        return false;
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].name != other.choices[i].name) return false;
    return true;
}

}  // namespace platform
