#pragma once

// What the desktop panel beside the screen shows for the screen in front: sections of items,
// each item a control the panel draws (DesktopPanel.h) and a function it calls when a person
// works it. A screen's controller offers them by deriving from PanelContent; the panel asks the
// responders along the chain from the view a click in the middle of the screen reaches, so a
// screen that covers another (the roll over the camera) offers its own, or none.
//
// The panel asks again after every turn of the run loop and shows what changed; items are
// matched by name, so a value that moves (a level, a count) changes in place.
//
//   sections.push_back({"shots", "Shots", [this] {
//       return std::vector<PanelItem>{
//           PanelItem::segments("countdown", "Countdown", {{"Off", "0"}, {"3 s", "3"}}, chosen,
//                               [this](int i) { setCountdown(i); })
//               .withKey("T", "The countdown before a shot"),
//           PanelItem::button("stop", "Stop", [this] { cancel(); }).withKey("Escape", "End it")};
//   }});

#include <functional>
#include <string>
#include <vector>

namespace platform {

struct PanelChoice {
    std::string title;
    // Names the choice for scripts after the item's name ("5" of "countdown": countdown:5);
    // empty: its index.
    std::string name;
    // Why it cannot be chosen ("in use by another program"); empty when it can.
    std::string problem;
};

struct PanelItem {
    enum class Kind {
        Button,    // press()
        Switch,    // on, toggle(on)
        Segments,  // a row of a few short choices, chosen, choose(index)
        List,      // one row a choice, chosen, choose(index); a row with a problem is off
        Slider,    // minimum..maximum by step, value, slide(value)
        Meter,     // a level 0..1 (value), read only
        Note,      // text alone
    };

    Kind kind = Kind::Note;
    std::string name;     // what scripts press: `tap @countdown:5`, `tap @mirror`
    std::string title;    // what the panel shows beside or on the control
    std::string detail;   // a line under it (a value, a reason), may be empty
    std::string key;      // the key that does the same, as KeyCommands names it; may be empty
    std::string tooltip;  // what a tooltip says (the key is added to it)
    bool enabled = true;

    bool on = false;
    std::vector<PanelChoice> choices;
    int chosen = -1;
    double minimum = 0, maximum = 1, step = 0, value = 0;

    std::function<void()> press;
    std::function<void(bool)> toggle;
    std::function<void(int)> choose;
    std::function<void(double)> slide;

    static PanelItem button(std::string name, std::string title, std::function<void()> press);
    static PanelItem toggleSwitch(std::string name, std::string title, bool on,
                                  std::function<void(bool)> toggle);
    static PanelItem segments(std::string name, std::string title, std::vector<PanelChoice> choices,
                              int chosen, std::function<void(int)> choose);
    static PanelItem list(std::string name, std::string title, std::vector<PanelChoice> choices,
                          int chosen, std::function<void(int)> choose);
    static PanelItem slider(std::string name, std::string title, double minimum, double maximum,
                            double step, double value, std::function<void(double)> slide);
    static PanelItem meter(std::string name, std::string title, double level);
    static PanelItem note(std::string name, std::string text);

    PanelItem& withKey(std::string key, std::string tooltip);
    PanelItem& withTooltip(std::string tooltip);
    PanelItem& withDetail(std::string detail);
    PanelItem& withEnabled(bool enabled);

    // The name of choice `index` of a Segments or List item: "countdown:5".
    std::string choiceName(std::size_t index) const;
    // Whether the two show the same controls (kind, name, choices' count), whatever their
    // values: the panel keeps the views and changes what they show.
    bool sameShape(const PanelItem& other) const;
};

// A page of the panel. Its items are asked for only while it is the page shown, so a page
// that costs something to fill (a list of microphones, a level) costs nothing otherwise.
struct PanelSection {
    std::string name;
    std::string title;
    std::function<std::vector<PanelItem>()> items;
};

class PanelContent {
public:
    virtual ~PanelContent() = default;
    // Appends this responder's sections.
    virtual void addPanelSections(std::vector<PanelSection>& sections) = 0;
};

}  // namespace platform
