// Arbitrary text as a headless script: it parses into commands or names its first bad line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/host/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto script = platform::parseScript(text);
    // A bad script names its line.
    if (script.isError()) {
        if (!script.error().subject().starts_with("line ")) std::abort();
        return 0;
    }
    for (const auto& command : script.value().commands)
        (void)platform::scriptCommandName(command.kind);
    return 0;
}
