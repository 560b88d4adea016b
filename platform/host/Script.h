#pragma once

// The script language that drives the application the way a person would, one command a line:
//
//   tap X Y [COUNT]          tap @NAME [COUNT]         drag X1 Y1 X2 Y2 [SECONDS]
//   slide @NAME VALUE        pinch X Y SCALE           type TEXT
//   rotate ORIENTATION       wait SECONDS              screenshot FILE.png
//   dump FILE.json           key KEY                   quit
//
// KEY names a key of the window (KeyCommands.h): `key Escape`, `key Ctrl+Q` (which ends the
// run as closing the window does).
//
// `#` starts a comment outside quotes. A name or an argument with spaces is quoted:
// `tap @"Email Photo"`; inside quotes `\"` and `\\` stand for `"` and `\`. `type` takes the
// rest of its line (or one quoted string). Coordinates are window points.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Error.h"
#include "platform/graphics/CGGeometry.h"

namespace platform {

enum class ScriptCommandKind {
    Tap,
    Drag,
    Slide,
    Pinch,
    Type,
    Rotate,
    Key,
    Wait,
    Screenshot,
    Dump,
    Quit
};

struct ScriptCommand {
    ScriptCommandKind kind = ScriptCommandKind::Quit;
    int line = 0;  // 1-based line of the script
    // tap, drag, pinch: the points; tap @NAME and slide: the view's name instead.
    std::optional<std::string> name;
    CGPoint point;
    CGPoint endPoint;
    int count = 1;        // tap
    double seconds = 0;   // drag (duration), wait
    double number = 0;    // slide: value, pinch: scale
    int orientation = 0;  // rotate
    std::string text;     // type: the text; screenshot, dump: the file; key: the key
};

struct Script {
    std::vector<ScriptCommand> commands;
};

// Drags take this long when the script gives no duration.
inline constexpr double kDefaultDragSeconds = 0.3;
// Bounds that keep a mistyped number from running a script for days.
inline constexpr int kMaxTapCount = 20;
inline constexpr double kMaxWaitSeconds = 3600;
inline constexpr double kMaxDragSeconds = 60;

// The commands, or the first bad line: an Invalid error about "line N" ("line 3: wait needs
// SECONDS"), so a bad script runs nothing.
ErrorOr<Script> parseScript(std::string_view text);

const char* scriptCommandName(ScriptCommandKind kind);

}  // namespace platform
