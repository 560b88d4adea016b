/*
 * Reads a camera's picture controls into one ordered list with a single entry per kind, and writes
 * a control back. A read gathers raw descriptions as Query values, from the extended walk or, when
 * that finds nothing, by asking for the known ids one at a time. It then drops what cannot be
 * shown, adds menu and current value, and merges controls of the same kind. Nothing is kept
 * between calls: a write relies on the id and range that a read put into the PictureControl.
 */
#include "platform/media/V4L2Controls.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/core/Localization.h"

namespace platform {

namespace {

// Enough for any camera's controls; a device that never ends its list is not followed further.
constexpr int kMostControls = 1024;
// Limits the queries spent on one menu: a range of 0 to 1000 is asked for indices 0 to 63.
constexpr std::int64_t kMostMenuEntries = 64;

// What VIDIOC_QUERY_EXT_CTRL and VIDIOC_QUERYCTRL both say of a control.
struct Query {
    std::uint32_t id = 0;
    std::uint32_t type = 0;
    std::string name;
    std::int64_t minimum = 0, maximum = 0, step = 1, defaultValue = 0;
    std::uint32_t flags = 0;
};

// strnlen stops at N, so a name that fills its array without a terminating zero is not read past
// the end.
template <std::size_t N>
std::string nameOf(const char (&name)[N]) {
    return std::string(name, strnlen(name, N));
}

// The step is unsigned 64-bit in this struct, so it needs the cast: brace initialisation refuses a
// narrowing conversion.
Query fromExt(const v4l2_query_ext_ctrl& q) {
    return {q.id,
            q.type,
            nameOf(q.name),
            q.minimum,
            q.maximum,
            static_cast<std::int64_t>(q.step),
            q.default_value,
            q.flags};
}

// The older struct has 32-bit ranges, widened here so that the rest of the code handles both
// sources alike. Its name is an array of unsigned bytes, hence the cast.
Query fromPlain(const v4l2_queryctrl& q) {
    return {q.id,
            q.type,
            nameOf(reinterpret_cast<const char(&)[32]>(q.name)),
            q.minimum,
            q.maximum,
            q.step,
            q.default_value,
            q.flags};
}

// Every control the device lists, walked with NEXT_CTRL; none when it cannot be walked so.
std::vector<Query> walkExtended(V4L2Io& io, int fd) {
    std::vector<Query> found;
    v4l2_query_ext_ctrl q{};
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    // The flag alone as id asks for the first control. A failed call ends the walk, and that is
    // also how a driver answers past its last control.
    for (int i = 0; i < kMostControls && v4l2Ioctl(io, fd, VIDIOC_QUERY_EXT_CTRL, &q) == 0; ++i) {
        // The answer replaces the id that was asked for. It is saved before the struct is cleared,
        // because the next question is "the control after this one".
        const std::uint32_t at = q.id;
        found.push_back(fromExt(q));
        q = {};
        q.id = at | V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return found;
}

// The controls Snapora shows, asked one by one.
std::vector<Query> askEach(V4L2Io& io, int fd) {
    std::vector<Query> found;
    for (std::uint32_t id : pictureControlV4L2Ids()) {
        v4l2_queryctrl q{};
        q.id = id;
        // An answer that names another id is not taken, so a description is not filed under the
        // wrong control.
        if (v4l2Ioctl(io, fd, VIDIOC_QUERYCTRL, &q) == 0 && q.id == id)
            found.push_back(fromPlain(q));
    }
    return found;
}

std::vector<PictureControlMenuEntry> menuOf(V4L2Io& io, int fd, const Query& q) {
    std::vector<PictureControlMenuEntry> menu;
    const std::int64_t last = std::min(q.maximum, q.minimum + kMostMenuEntries - 1);
    // The index is unsigned in the ioctl, so a negative minimum starts at 0. With a minimum of 1
    // and a maximum of 100 the loop runs from 1 to 64.
    for (std::int64_t index = std::max<std::int64_t>(q.minimum, 0); index <= last; ++index) {
        v4l2_querymenu m{};
        m.id = q.id;
        m.index = static_cast<std::uint32_t>(index);
        // Indices a menu skips answer EINVAL.
        if (v4l2Ioctl(io, fd, VIDIOC_QUERYMENU, &m) != 0) continue;
        // An integer menu carries a number where an ordinary menu carries a name; the two share
        // storage in the struct, so the type decides which is read.
        menu.push_back({index, q.type == V4L2_CTRL_TYPE_INTEGER_MENU
                                   ? std::to_string(static_cast<long long>(m.value))
                                   : nameOf(reinterpret_cast<const char(&)[32]>(m.name))});
    }
    return menu;
}

// Tries the extended call, then the plain one, and falls back to the default value. A caller
// therefore gets a number even when the device answers neither, and cannot tell the cases apart.
std::int64_t valueOf(V4L2Io& io, int fd, const Query& q) {
    v4l2_ext_control c{};
    c.id = q.id;
    v4l2_ext_controls all{};
    all.which = V4L2_CTRL_WHICH_CUR_VAL;
    all.count = 1;
    all.controls = &c;
    if (v4l2Ioctl(io, fd, VIDIOC_G_EXT_CTRLS, &all) == 0)
        return q.type == V4L2_CTRL_TYPE_INTEGER64 ? c.value64 : c.value;
    v4l2_control plain{};
    plain.id = q.id;
    if (v4l2Ioctl(io, fd, VIDIOC_G_CTRL, &plain) == 0) return plain.value;
    return q.defaultValue;
}

// Types without a counterpart, such as buttons, strings and class headings, give nullopt, and
// readV4L2Controls() leaves those controls out.
std::optional<PictureControlType> typeOf(std::uint32_t type) {
    switch (type) {
        case V4L2_CTRL_TYPE_INTEGER:
        case V4L2_CTRL_TYPE_INTEGER64:
            return PictureControlType::Integer;
        case V4L2_CTRL_TYPE_BOOLEAN:
            return PictureControlType::Boolean;
        case V4L2_CTRL_TYPE_MENU:
        case V4L2_CTRL_TYPE_INTEGER_MENU:
            return PictureControlType::Menu;
        default:
            return std::nullopt;
    }
}

// A kind's preferred id comes first in pictureControlV4L2Ids().
std::size_t preference(std::uint32_t id) {
    // Lower is better. An id that is not in the list gets the list's size and so ranks behind the
    // listed ones.
    const auto& ids = pictureControlV4L2Ids();
    return static_cast<std::size_t>(std::ranges::find(ids, id) - ids.begin());
}

std::size_t order(PictureControlKind kind) {
    const auto& kinds = pictureControlKinds();
    return static_cast<std::size_t>(std::ranges::find(kinds, kind) - kinds.begin());
}

}  // namespace

std::vector<PictureControl> readV4L2Controls(V4L2Io& io, int fd, V4L2ReadOnlyFlags readOnly) {
    std::vector<Query> queries = walkExtended(io, fd);
    // The fallback is for a walk that found nothing at all; a walk that stopped midway keeps what
    // it has.
    if (queries.empty()) queries = askEach(io, fd);
    std::vector<PictureControl> controls;
    std::vector<std::uint32_t> ids;  // beside controls
    for (const Query& q : queries) {
        const auto kind = pictureControlKindOfV4L2(q.id);
        const auto type = typeOf(q.type);
        if (!kind || !type || (q.flags & V4L2_CTRL_FLAG_DISABLED)) continue;
        PictureControl c;
        c.kind = *kind;
        c.id = q.id;
        c.name = q.name;
        c.type = *type;
        // A boolean's range is fixed at 0 to 1, whatever the device reports.
        c.minimum = *type == PictureControlType::Boolean ? 0 : q.minimum;
        c.maximum = *type == PictureControlType::Boolean ? 1 : q.maximum;
        // A step of zero or less becomes 1, so code that divides by it or counts with it can go
        // on.
        c.step = std::max<std::int64_t>(q.step, 1);
        c.defaultValue = q.defaultValue;
        if (*type == PictureControlType::Menu) c.menu = menuOf(io, fd, q);
        c.value = valueOf(io, fd, q);
        c.inactive = (q.flags & V4L2_CTRL_FLAG_INACTIVE) != 0;
        c.readOnly = readOnly == V4L2ReadOnlyFlags::Kept && (q.flags & V4L2_CTRL_FLAG_READ_ONLY);
        // A menu with no readable entry offers nothing to choose, so the control is dropped.
        if (*type == PictureControlType::Menu && c.menu.empty()) continue;
        // Two ids can map to the same kind. The one with the lower preference() takes the place,
        // whichever the device listed first: with ranks 5 and then 2, the second overwrites the
        // first where it stands.
        const auto same = std::ranges::find_if(
            controls, [&](const PictureControl& other) { return other.kind == c.kind; });
        if (same == controls.end()) {
            controls.push_back(std::move(c));
        } else if (preference(c.id) < preference(same->id)) {
            *same = std::move(c);
        }
    }
    // Runs after the merge, so it works on the final list of one control per kind.
    markInactivePictureControls(controls);
    std::ranges::stable_sort(controls, [](const PictureControl& a, const PictureControl& b) {
        return order(a.kind) < order(b.kind);
    });
    return controls;
}

ErrorOr<void> writeV4L2Control(V4L2Io& io, int fd, const PictureControl& control,
                               std::int64_t value) {
    // Uses the range stored in the control, not a fresh query of the device.
    value = clampPictureControlValue(control, value);
    v4l2_ext_control c{};
    c.id = control.id;
    if (control.maximum > INT32_MAX || control.minimum < INT32_MIN)
        c.value64 = value;
    else
        c.value = static_cast<std::int32_t>(value);
    v4l2_ext_controls all{};
    all.which = V4L2_CTRL_WHICH_CUR_VAL;
    all.count = 1;
    all.controls = &c;
    if (v4l2Ioctl(io, fd, VIDIOC_S_EXT_CTRLS, &all) == 0) return {};
    // ENOTTY and EINVAL may mean that the device does not take the extended call, so the plain one
    // is tried. Other errors, such as EBUSY, are reported at once.
    if (errno != ENOTTY && errno != EINVAL)
        return Error::fromErrno(errno, {}, formatText(_("cannot set %s"), control.name.c_str()));
    v4l2_control plain{};
    plain.id = control.id;
    plain.value = static_cast<std::int32_t>(value);
    if (v4l2Ioctl(io, fd, VIDIOC_S_CTRL, &plain) == 0) return {};
    // When both calls fail, the error reported is that of the plain one.
    return Error::fromErrno(errno, {}, formatText(_("cannot set %s"), control.name.c_str()));
}

}  // namespace platform
