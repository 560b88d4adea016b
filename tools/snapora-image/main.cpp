// snapora-image: the application's image operations on JPEG and PNG files.
//
//   snapora-image supersize|unsupersize|crop X Y W H|crop-ratio [--camera-size] INDEX|
//                 grey [--watermark FILE]
//                 -o PATH [-j N] INPUT...
//   snapora-image ratios [--json]
//
// With several inputs PATH is a folder (created when missing) and each output keeps its input's
// file name. The output's extension picks the format: .jpg/.jpeg (quality 90, 4:2:0) or .png.
// Exit status: 0 all done, 1 some files failed, 2 bad usage.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/AspectRatio.h"
#include "app/AspectRatioFactory.h"
#include "app/UIImage-Scale.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Localization.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/Resampler.h"
#include "tools/snapora-image/Streaming.h"

namespace fs = std::filesystem;

namespace {

// TRANSLATORS: the commands and options (supersize, -o, --json, ...) are typed as they are;
// the placeholders (PATH, FILE) may be translated. Keep the columns lined up.
constexpr const char* kUsage =
    N_("usage: snapora-image COMMAND [ARGS] -o PATH [-j N] INPUT...\n"
       "  supersize               each side times the square root of two\n"
       "  unsupersize             each side divided by the square root of two\n"
       "  crop X Y W H            the stored pixels inside the rectangle\n"
       "  crop-ratio INDEX        the largest middle part of aspect ratio INDEX (1..20), upright,\n"
       "                          its long side along the photo's; --camera-size: the camera's\n"
       "                          full size of that ratio instead, as the app cuts it\n"
       "  grey [--watermark FILE] green as grey, with the watermark\n"
       "  ratios [--json]         the twenty aspect ratios\n"
       "options: -o PATH (a folder when there are several inputs), -j N (threads in all, up to\n"
       "         N files at once; -j 1 works on one core; default: every usable core)\n"
       "         --help (this text), --version\n");

enum class Command { Supersize, Unsupersize, Crop, CropRatio, Grey, Ratios };
enum class Format { JPEG, PNG };

// Filled once by parseArguments and then left unchanged. Runner keeps a reference to it that the
// worker threads read, so it must outlive them and must not be altered while they run.
struct Options {
    Command command = Command::Supersize;
    CGRect rect;
    long ratioIndex = 0;
    std::optional<std::string> watermarkPath;
    bool cameraSize = false;
    bool json = false;
    std::optional<std::string> output;
    int jobs = 0;  // threads in all; 0: the usable cores
    std::vector<std::string> inputs;
};

struct UsageError {
    std::string message;
};

// Returns the exit status for bad usage as well as printing, so main can end with a plain return
// of this call.
int usageFailure(const std::string& message) {
    std::fprintf(
        stderr, "snapora-image: %s\n",
        platform::formatText(_("%s (snapora-image --help lists the commands)"), message.c_str())
            .c_str());
    return 2;
}

// The whole text must be a number: "12x" fails because ptr stops at the x, and empty text fails
// through ec. from_chars also accepts "inf" and "nan", hence the isfinite test. It ignores the
// locale, so the decimal sign is a point whatever language the messages are in.
std::optional<double> parseNumber(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Stricter than parseNumber: "3.0" is refused because parsing stops at the point, and a value too
// large for long is refused through ec.
std::optional<long> parseInteger(std::string_view text) {
    long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// Fills options from the command line; the message of a UsageError is one line.
std::optional<UsageError> parseArguments(int argc, char** argv, Options& options) {
    if (argc < 2) return UsageError{_("missing command")};
    const std::string_view command = argv[1];
    // How many leading positional arguments belong to the command itself; what follows them is
    // input files. It has to be known before the loop below, which uses it to tell negative
    // numbers from options.
    std::size_t operandCount = 0;
    if (command == "supersize")
        options.command = Command::Supersize;
    else if (command == "unsupersize")
        options.command = Command::Unsupersize;
    else if (command == "crop")
        options.command = Command::Crop, operandCount = 4;
    else if (command == "crop-ratio")
        options.command = Command::CropRatio, operandCount = 1;
    else if (command == "grey")
        options.command = Command::Grey;
    else if (command == "ratios")
        options.command = Command::Ratios;
    else
        return UsageError{
            platform::formatText(_("unknown command '%s'"), std::string(command).c_str())};

    // Operands and input files gather here in one list, in the order given, and are split by
    // operandCount after the loop.
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // see it again. The value is taken as it is, even when it begins with a dash: "-o -x"
        // names the output "-x".
        auto value = [&](std::string_view name) -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            (void)name;
            return std::string(argv[++i]);
        };
        // Empty text and a lone "-" count as positional, and so does whatever comes after "--".
        // That is how an input whose name begins with a dash can be given.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.emplace_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-o") {
            auto v = value(arg);
            if (!v || v->empty()) return UsageError{_("-o needs a path")};
            options.output = *v;
        } else if (arg == "-j") {
            auto v = value(arg);
            // A missing value and a malformed one both end as an empty n and share one message.
            // The range check also makes the narrowing to int below lossless.
            auto n = v ? parseInteger(*v) : std::nullopt;
            if (!n || *n < 1 || *n > 256)
                return UsageError{_("-j needs a number of threads, 1..256")};
            options.jobs = static_cast<int>(*n);
        } else if (arg == "--watermark" && options.command == Command::Grey) {
            auto v = value(arg);
            if (!v || v->empty()) return UsageError{_("--watermark needs a file")};
            options.watermarkPath = *v;
        } else if (arg == "--camera-size" && options.command == Command::CropRatio) {
            options.cameraSize = true;
        } else if (arg == "--json" && options.command == Command::Ratios) {
            options.json = true;
        } else if (positional.size() < operandCount && parseNumber(arg)) {
            // Reached only while operands are still due: in "crop -10 0 100 80 a.jpg" the list is
            // empty at "-10", so it is taken as X. Once the four are in, a "-10" is an unknown
            // option. With crop-ratio a "-3" passes here too, and is refused by the INDEX check
            // below.
            positional.emplace_back(arg);  // a negative crop coordinate
        } else {
            return UsageError{
                platform::formatText(_("unknown option '%s'"), std::string(arg).c_str())};
        }
    }

    // Returns before the checks for inputs and -o, which this command does not need.
    // options.output may therefore be empty afterwards, so main must deal with ratios before it
    // reads the output path.
    if (options.command == Command::Ratios) {
        if (!positional.empty()) return UsageError{_("ratios takes no inputs")};
        return std::nullopt;
    }
    // Makes the indexing of positional below valid: from here on it holds at least operandCount
    // entries.
    if (positional.size() < operandCount) return UsageError{_("missing operand")};
    if (options.command == Command::Crop) {
        double v[4];
        for (int k = 0; k < 4; ++k) {
            auto n = parseNumber(positional[k]);
            // Operands are parsed again here because the loop lets through anything without a
            // leading dash as text, "abc" included. The limit is on the magnitude, so negative
            // coordinates down to -1e9 pass.
            if (!n || std::fabs(*n) > 1e9)
                return UsageError{
                    platform::formatText(_("bad crop operand '%s'"), positional[k].c_str())};
            v[k] = *n;
        }
        options.rect = CGRectMake(static_cast<CGFloat>(v[0]), static_cast<CGFloat>(v[1]),
                                  static_cast<CGFloat>(v[2]), static_cast<CGFloat>(v[3]));
    } else if (options.command == Command::CropRatio) {
        // INDEX counts from 1 and must be a whole number. Runner looks the ratio up by this value
        // without checking it again.
        auto n = parseInteger(positional[0]);
        if (!n || *n < 1 || *n > AspectRatioFactory::kCount)
            return UsageError{
                platform::formatText(_("INDEX must be 1..20, not '%s'"), positional[0].c_str())};
        options.ratioIndex = *n;
    }
    // For "crop 0 0 100 80 a.jpg b.jpg" the list has six entries and operandCount is 4, which
    // leaves a.jpg and b.jpg as inputs.
    options.inputs.assign(positional.begin() + static_cast<std::ptrdiff_t>(operandCount),
                          positional.end());
    if (options.inputs.empty()) return UsageError{_("missing input file")};
    if (!options.output) return UsageError{_("missing -o PATH")};
    return std::nullopt;
}

// Goes by the last extension alone, in any letter case: "photo.JPG" gives JPEG. A name that is
// nothing but ".jpg" has no extension for std::filesystem and gives nothing. The lambda takes
// unsigned char because tolower is undefined for negative values, which bytes above 127 become
// where char is signed.
std::optional<Format> formatForName(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".jpg" || ext == ".jpeg") return Format::JPEG;
    if (ext == ".png") return Format::PNG;
    return std::nullopt;
}

// Shared by main, which refuses a single output before any work, and by Runner::run, which refuses
// file by file when writing into a folder.
std::string unknownFormat(const fs::path& output) {
    return platform::formatText(
        _("cannot tell the output format from '%s' (use .jpg, .jpeg or .png)"),
        output.string().c_str());
}

// The ratio as its shortest decimal (1.33, not 1.3300000429153442).
double shortestDecimal(float value) {
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    (void)ec;
    // The digits come from the float itself, the fewest that read back as the same float. Parsing
    // them as a double gives the double nearest to that short decimal, which then prints just as
    // short; widening the float directly would expose its rounding error.
    return std::stod(std::string(text, end));
}

// Whole sizes as integers, anything else as a number.
nlohmann::ordered_json jsonLength(float value) {
    // 75.0 becomes 75, while 37.5 stays a decimal. The magnitude test comes before the cast
    // because converting an infinite or oversized float to an integer is undefined; NaN already
    // fails the comparison with its own floor.
    if (value == std::floor(value) && std::fabs(value) < 1e9) return static_cast<long long>(value);
    return shortestDecimal(value);
}

nlohmann::ordered_json jsonSize(CGSize size) {
    return nlohmann::ordered_json::array({jsonLength(size.width), jsonLength(size.height)});
}

// Drops any fraction, unlike jsonLength: 37.5 shows as 37 in the table.
std::string sizeText(CGSize size) {
    return std::to_string(static_cast<long>(size.width)) + " x " +
           std::to_string(static_cast<long>(size.height));
}

int printRatios(bool json) {
    const auto& records = AspectRatioFactory::sharedInstance()->aspectRatios();
    if (json) {
        // One record a line.
        std::printf("[\n");
        for (std::size_t i = 0; i < records.size(); ++i) {
            const auto& r = *records[i];
            // The ordered kind keeps the keys in the order they are assigned below; the plain json
            // type would sort them by name.
            nlohmann::ordered_json entry;
            entry["index"] = i + 1;
            entry["name"] = r.name();
            entry["ratio"] = shortestDecimal(r.ratio());
            entry["thumbnail"] = jsonSize(r.thumbnail());
            entry["viewfinder"] = jsonSize(r.viewfinder());
            entry["fullsize2MP"] = jsonSize(r.fullsize2MP());
            entry["fullsize3MP"] = jsonSize(r.fullsize3MP());
            // dump() without an indent puts the record on one line. The brackets and commas are
            // printed by hand, so the last record must go without its comma for the output to stay
            // valid JSON.
            std::printf("  %s%s\n", entry.dump().c_str(), i + 1 < records.size() ? "," : "");
        }
        std::printf("]\n");
        return 0;
    }
    // The column widths here and in the row format below must be changed together, or the headings
    // no longer stand over their values.
    std::printf("%5s  %-28s %6s  %-10s %-10s %-12s %-12s\n", "index", "name", "ratio", "thumbnail",
                "viewfinder", "2 MP", "3 MP");
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = *records[i];
        // to_chars writes no terminator, so it is given one byte less than the buffer holds and
        // the zero is put at the position it returns.
        char ratio[32];
        auto [end, ec] = std::to_chars(ratio, ratio + sizeof ratio - 1, r.ratio());
        (void)ec;
        *end = '\0';
        std::printf("%5zu  %-28s %6s  %-10s %-10s %-12s %-12s\n", i + 1, r.name().c_str(), ratio,
                    sizeText(r.thumbnail()).c_str(), sizeText(r.viewfinder()).c_str(),
                    sizeText(r.fullsize2MP()).c_str(), sizeText(r.fullsize3MP()).c_str());
    }
    return 0;
}

// Standard error is shared by the workers: errors and the progress bar go through one lock.
class Reporter {
public:
    Reporter(std::size_t total, bool showProgress) : m_total(total), m_progress(showProgress) {}

    // Names the file the error is about: its own subject (the output, say), else the input.
    void error(const std::string& file, platform::Error reason) {
        // Taken here and in the other public methods. clearBar and drawBar rely on their caller
        // holding it and must not take it themselves, since std::mutex cannot be locked twice by
        // one thread.
        std::lock_guard guard(m_lock);
        // The bar has no line break after it, so it is wiped first. Otherwise the message would
        // run on from its end; the bar is then drawn anew on the line below the message.
        clearBar();
        std::fprintf(stderr, "snapora-image: %s\n", reason.about(file).message().c_str());
        drawBar();
    }

    // Called for failed files as well as finished ones, so the count reaches the total at the end
    // of the run.
    void fileDone() {
        std::lock_guard guard(m_lock);
        ++m_done;
        drawBar();
    }

    // Ends the bar's line so that whatever the terminal shows next starts on a line of its own.
    // Meant to be called after the workers have been joined, when no further drawing can follow.
    void finish() {
        std::lock_guard guard(m_lock);
        if (m_progress && m_drawn) std::fputc('\n', stderr);
    }

private:
    void clearBar() {
        // Carriage return goes back to the first column and the escape sequence erases from there
        // to the end of the line.
        if (m_progress && m_drawn) std::fputs("\r\033[K", stderr);
    }

    void drawBar() {
        if (!m_progress) return;
        constexpr std::size_t kWidth = 30;
        // Multiplies before dividing, as 3 / 8 in whole numbers would be 0: with 3 of 8 files
        // done, 30 * 3 / 8 gives 11 marks and 19 dashes. A total of zero shows a full bar instead
        // of dividing by it.
        const std::size_t filled = m_total ? kWidth * m_done / m_total : kWidth;
        std::string bar(filled, '#');
        bar.append(kWidth - filled, '-');
        // Overwrites the previous bar in place. The counts only grow, so the new text is never
        // shorter than the old and leaves no remains behind it.
        std::fprintf(stderr, "\r[%s] %zu/%zu", bar.c_str(), m_done, m_total);
        std::fflush(stderr);
        m_drawn = true;
    }

    // Guards m_done, m_drawn and the writing to standard error. m_total and m_progress are set by
    // the constructor and not changed later.
    std::mutex m_lock;
    std::size_t m_total;
    std::size_t m_done = 0;
    bool m_progress;
    bool m_drawn = false;
};

// Long side over short side of a record, from its name's "X:Y" (exact: 4:3 is 1.3333...), else
// its rounded ratio.
double longOverShort(const AspectRatio& ratio) {
    // A name starting "4:3 " gives x = 4 from before the colon and y = 3 from between the colon
    // and the space. The larger of the two quotients is taken, so "3:4" gives the same 1.3333...
    // as "4:3".
    const std::string& name = ratio.name();
    const auto colon = name.find(':');
    const auto space = name.find_first_of(" *", colon);
    if (colon != std::string::npos) {
        auto x = parseNumber(std::string_view(name).substr(0, colon));
        // With no space or star after the colon, the count wraps to a huge number and substr clips
        // it to the end of the name.
        auto y = parseNumber(std::string_view(name).substr(colon + 1, space - colon - 1));
        if (x && y && *x > 0 && *y > 0) return std::max(*x / *y, *y / *x);
    }
    // Held to at least 1, because cutToRatio takes the result as long side over short side.
    return std::max(1.0, static_cast<double>(ratio.ratio()));
}

// The largest centred rectangle of the ratio in the photo as it displays, landscape for a
// landscape (or square) photo and portrait for a portrait one, at the photo's own pixels.
std::shared_ptr<UIImage> cutToRatio(const UIImage& image, const AspectRatio& ratio) {
    // The pixels are turned first, so that width, height and the cut below refer to the photo as
    // it is seen and not as it is stored.
    CGImageRef upright = platform::uprightImage(image.CGImage(), image.imageOrientation());
    if (!upright) return nullptr;
    const long width = upright->width(), height = upright->height();
    const bool landscape = width >= height;
    const long longSide = landscape ? width : height, shortSide = landscape ? height : width;
    const double r = longOverShort(ratio);
    // Only one side shrinks. A 4000 x 3000 photo has 1.333 between its sides: for 16:9 that is not
    // above 1.778, so the short side becomes 4000 / 1.778 = 2250 and the cut starts at (0, 375).
    // For 1:1 the long side becomes 3000 and the cut starts at (500, 0). The clamps keep rounding
    // from giving an empty side or one beyond the photo.
    long cutLong = longSide, cutShort = shortSide;
    if (static_cast<double>(longSide) / static_cast<double>(shortSide) > r)
        cutLong = std::clamp(std::lround(static_cast<double>(shortSide) * r), 1L, longSide);
    else
        cutShort = std::clamp(std::lround(static_cast<double>(longSide) / r), 1L, shortSide);
    // Back from long and short to width and height, using the same landscape flag that chose the
    // long side above.
    const long cutWidth = landscape ? cutLong : cutShort;
    const long cutHeight = landscape ? cutShort : cutLong;
    // The left and top edges lose half the difference rounded down, as the app's cut does.
    const CGRect rect = CGRectMake(static_cast<CGFloat>((width - cutWidth) / 2),
                                   static_cast<CGFloat>((height - cutHeight) / 2),
                                   static_cast<CGFloat>(cutWidth), static_cast<CGFloat>(cutHeight));
    CGImageRef cut = CGImageCreateWithImageInRect(upright, rect);
    if (!cut) return nullptr;
    // Marked as upright because the pixels have already been turned; passing on the photo's own
    // orientation would make it turn a second time.
    return UIImage::imageWithCGImage(cut, 1, UIImageOrientationUp);
}

// One input and where it goes. main builds the whole list before a worker starts, and the workers
// only read it.
struct Job {
    std::string input;
    fs::path output;
    std::optional<std::string> refusal;  // known before any work is done
};

// Compares the files themselves and not their names, so links and different spellings of one path
// match. An output that does not exist yet, or a failed lookup, counts as a different file.
bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// Carries one job from input file to written output. A single Runner serves the worker threads
// together: run and what it calls are const, and each call keeps its working data in locals.
class Runner {
public:
    // Holds options by reference and shares ownership of the watermark. The ratio is looked up
    // just for crop-ratio and stays null for the other commands, so only that case in apply may
    // use it.
    Runner(const Options& options, std::shared_ptr<UIImage> watermark)
        : m_options(options), m_watermark(std::move(watermark)) {
        if (options.command == Command::CropRatio)
            m_ratio = AspectRatioFactory::sharedInstance()->aspectRatioForIndex(options.ratioIndex);
    }

    // Why the file could not be done, or nothing when it was written.
    std::optional<platform::Error> run(const Job& job) const {
        using platform::Error;
        using platform::ErrorCode;
        if (job.refusal) return Error(ErrorCode::Invalid, *job.refusal);
        const auto format = formatForName(job.output);
        // With a single output main has already made this check. Inside a folder the output takes
        // its input's name, so an input with another extension, "a.gif" say, is refused here
        // without stopping the others.
        if (!format) return Error(ErrorCode::Invalid, unknownFormat(job.output));
        // Upright JPEG photos flow through by rows instead of being held whole.
        if (auto streamed = stream(job, *format)) {
            // An error from streaming is final. Only an empty result, meaning that the photo does
            // not suit the row-by-row way, goes on to the whole-picture way below.
            if (streamed->isError()) return streamed->releaseError();
            if (sameFile(job.input, job.output))
                return Error(ErrorCode::Invalid, _("the output would replace the input"));
            TRY(platform::writeFileAtomically(job.output.string(), streamed->value()));
            return std::nullopt;
        }
        // The whole-picture way: the orientation read from the file travels with the pixels, so
        // the operation in apply can take it into account.
        auto decoded = TRY(platform::decodeImageFile(job.input));
        auto image = UIImage::imageWithCGImage(decoded.image, 1, decoded.orientation);
        if (!image) return Error(ErrorCode::Corrupt, _("no picture in the file"));
        auto result = apply(*image);
        if (!result) return Error(ErrorCode::Failed, failureReason());

        // The encoders below are handed pixels with no orientation beside them, so a result that
        // is still marked as turned has its pixels turned here.
        CGImageRef pixels = result->CGImage();
        if (result->imageOrientation() != UIImageOrientationUp)
            pixels = platform::uprightImage(pixels, result->imageOrientation());
        if (!pixels) return Error(ErrorCode::Failed, _("out of memory"));
        // Grey is one component whichever way the picture came and whatever the output's format,
        // as the streamed grey writes it.
        platform::JPEGOptions jpeg;
        jpeg.greyscale = m_options.command == Command::Grey;
        const auto channels =
            jpeg.greyscale ? platform::PNGChannels::Grey : platform::PNGChannels::Colour;
        auto encoded = *format == Format::JPEG ? platform::encodeJPEG(pixels, jpeg)
                                               : platform::encodePNG(pixels, channels);
        if (encoded.isError()) return encoded.releaseError();
        // Checked again just before writing: the output may have appeared meanwhile.
        if (sameFile(job.input, job.output))
            return Error(ErrorCode::Invalid, _("the output would replace the input"));
        // A write error names the output, which is the file it is about.
        TRY(platform::writeFileAtomically(job.output.string(), encoded.value()));
        return std::nullopt;
    }

    // Threads each file may use besides the files run at once.
    int threadsPerFile = 0;

private:
    std::optional<platform::ErrorOr<std::vector<std::uint8_t>>> stream(const Job& job,
                                                                       Format format) const {
        // Only a JPEG output of supersize, unsupersize or grey is tried by rows; an empty result
        // sends the other cases to the whole-picture way in run.
        if (format != Format::JPEG) return std::nullopt;
        switch (m_options.command) {
            case Command::Supersize:
                return streamPhoto(StreamOperation::Supersize, job.input, nullptr, threadsPerFile);
            case Command::Unsupersize:
                return streamPhoto(StreamOperation::Unsupersize, job.input, nullptr,
                                   threadsPerFile);
            case Command::Grey: {
                // A mark named on the command line was already loaded by main; otherwise the
                // application's own is fetched by name. The local shared_ptr keeps the image alive
                // while streamPhoto works with the bare pointer. A null one makes a grey photo
                // without a mark.
                auto watermark =
                    m_options.watermarkPath ? m_watermark : UIImage::imageNamed("watermark.png");
                return streamPhoto(StreamOperation::Grey, job.input, watermark.get(),
                                   threadsPerFile);
            }
            default:
                return std::nullopt;
        }
    }

    // Gives null when the operation yields no picture, which run reports in the words of
    // failureReason. ratios never gets this far, since main answers it before making a Runner.
    std::shared_ptr<UIImage> apply(const UIImage& image) const {
        switch (m_options.command) {
            case Command::Supersize:
                return supersize(image);
            case Command::Unsupersize:
                return unsupersize(image);
            case Command::Crop:
                return cropToRect(image, m_options.rect);
            case Command::CropRatio:
                return m_options.cameraSize ? cropToAspectRatio(image, m_ratio.get())
                                            : cutToRatio(image, *m_ratio);
            case Command::Grey:
                return m_options.watermarkPath ? convertToGreyscale(image, m_watermark.get())
                                               : convertToGreyscale(image);
            case Command::Ratios:
                break;
        }
        return nullptr;
    }

    const char* failureReason() const {
        switch (m_options.command) {
            case Command::Crop:
                return _("the rectangle does not overlap the picture");
            default:
                return _("the operation gave no image (picture too large or out of memory)");
        }
    }

    const Options& m_options;
    std::shared_ptr<UIImage> m_watermark;
    std::shared_ptr<AspectRatio> m_ratio;
};

}  // namespace

// Settles everything that concerns the whole run first (arguments, watermark, output path,
// refusals), then lets the workers take the files. Failures before that point return at once; a
// failure of one file is reported and the rest still go on.
int main(int argc, char** argv) {
    // Strips and coded segments come and go by the hundred: keep freed memory for reuse
    // rather than handing it back and taking fresh pages, which the kernel must clear.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // An arena per thread would fault in fresh pages for each; two serve the workers as fast.
    mallopt(M_ARENA_MAX, 2);
    // Comes before the first text looked up through _(), which includes the usage text and the
    // messages of parseArguments.
    platform::setUpLocalization();
    Options options;
    // Recognised only as the first argument, ahead of parseArguments, which would take it for a
    // command.
    if (argc >= 2 && (std::string_view(argv[1]) == "-h" || std::string_view(argv[1]) == "--help")) {
        std::fputs(_(kUsage), stdout);
        return 0;
    }
    if (argc >= 2 && std::string_view(argv[1]) == "--version") {
        std::printf("snapora-image %s\n", SNAPORA_VERSION);
        return 0;
    }
    if (auto problem = parseArguments(argc, argv, options)) return usageFailure(problem->message);
    if (options.command == Command::Ratios) return printRatios(options.json);

    // A watermark that was asked for and cannot be read stops the run before any output.
    std::shared_ptr<UIImage> watermark;
    if (options.watermarkPath) {
        auto decoded = platform::decodeImageFile(*options.watermarkPath);
        if (!decoded.isError())
            watermark =
                UIImage::imageWithCGImage(decoded.value().image, 1, decoded.value().orientation);
        // Null either because the file could not be decoded or because the decoded data gave no
        // image; the message below tells the two apart by isError.
        if (!watermark) {
            std::fprintf(stderr, "snapora-image: %s\n",
                         platform::formatText(_("watermark %s: %s"), options.watermarkPath->c_str(),
                                              decoded.isError() ? decoded.error().detail().c_str()
                                                                : _("no picture in the file"))
                             .c_str());
            return 1;
        }
    }

    // The output path: a folder when there are several inputs or when it names one already.
    const fs::path output = *options.output;
    std::error_code ec;
    const bool several = options.inputs.size() > 1;
    // The overload with an error code gives false for a path that does not exist, where the other
    // would throw. For a single input such a path is then the name of the file to write.
    const bool intoFolder = several || fs::is_directory(output, ec);
    if (several) {
        // An existing file in the folder's place is bad usage, status 2; a folder that cannot be
        // created is a failure of the run, status 1.
        if (fs::exists(output, ec) && !fs::is_directory(output, ec))
            return usageFailure(platform::formatText(
                _("%s: not a folder, and there are several inputs"), output.string().c_str()));
        auto made = platform::createDirectories(output.string());
        if (made.isError()) {
            std::fprintf(stderr, "snapora-image: %s\n", made.error().message().c_str());
            return 1;
        }
    } else if (!intoFolder && !formatForName(output)) {
        return usageFailure(unknownFormat(output));
    }

    std::vector<Job> jobs;
    std::set<std::string> names;
    for (const auto& input : options.inputs) {
        Job job{input, intoFolder ? output / fs::path(input).filename() : output, std::nullopt};
        // insert reports false for a name already in the set. With a/x.jpg and b/x.jpg the first
        // keeps out/x.jpg and the second is refused, whichever worker would have been faster.
        if (intoFolder && !names.insert(fs::path(input).filename().string()).second)
            job.refusal = _("another input has the same file name; its output would be replaced");
        // Looks at all the inputs, not just this job's own: with -o b and the inputs a/x.jpg and
        // b/x.jpg, the first job would write over the second's input, perhaps before it was read.
        // A refusal found here replaces one for a repeated name.
        for (const auto& other : options.inputs)
            if (sameFile(other, job.output))
                job.refusal = other == input
                                  ? std::string(_("the output would replace the input"))
                                  : platform::formatText(_("the output would replace the input %s"),
                                                         other.c_str());
        jobs.push_back(std::move(job));
    }

    // The bar needs several files and a terminal; in a redirected log its carriage returns would
    // only be clutter.
    Reporter reporter(jobs.size(), several && isatty(STDERR_FILENO));
    Runner runner(options, watermark);
    // -j is the threads in all, as with make: as many files at once as there are threads (and
    // files), the threads left over shared among them.
    const int budget = options.jobs > 0 ? options.jobs : platform::usableCores();
    // With -j 8 and 3 files, 3 run at once with 8 / 3 = 2 threads each; with -j 4 and 10 files, 4
    // run at once with one each. The lower bound of 1 keeps the divisor below from being zero.
    const int atOnce = static_cast<int>(std::min<std::size_t>(
        static_cast<std::size_t>(budget), std::max<std::size_t>(jobs.size(), 1)));
    // Must not fall to 0, which streamPhoto takes to mean all the cores. It is a plain int that
    // the workers read, so it has to be set before they start.
    runner.threadsPerFile = std::max(1, budget / atOnce);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        // The whole-picture path asks the cores too.
        platform::setThreadShare(runner.threadsPerFile);
        // next++ on the atomic hands each index to exactly one worker, and a worker that finishes
        // early simply takes the next file. A worker stops at the first index past the end.
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            if (auto reason = runner.run(jobs[i])) {
                reporter.error(jobs[i].input, std::move(*reason));
                failed = true;
            }
            reporter.fileDone();
        }
    };
    const auto threads = static_cast<std::size_t>(atOnce);
    std::vector<std::thread> workers;
    // Counts from 1 because the main thread is a worker too, through the call below. With one file
    // at a time no thread is started.
    for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    // The workers use main's locals by reference, so they must be done before failed is read and
    // before main returns.
    for (auto& worker : workers) worker.join();
    reporter.finish();
    return failed ? 1 : 0;
}
