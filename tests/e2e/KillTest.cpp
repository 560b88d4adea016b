// snapora killed with SIGKILL at random moments while it takes photos and changes a setting:
// nothing it reported saved may be missing, nothing in the album may be broken, and once the
// album is opened again no temporary file is left. The moments are random but seeded; the seed
// is printed and SNAPORA_KILL_SEED=N repeats a run.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/ImageCodecs.h"
#include "tests/support/TextFile.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/Processes.h"

namespace fs = std::filesystem;

namespace {

using test_support::readText;

using test_support::kSnapora;
constexpr int kKills = 30;
constexpr std::string_view kSaved = "snapora: album: saved ";

pid_t start(const std::vector<std::string>& arguments, const std::string& errorsPath) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (std::FILE* errors = std::fopen(errorsPath.c_str(), "w")) ::dup2(::fileno(errors), 2);
        std::vector<char*> argv{const_cast<char*>(kSnapora.c_str())};
        for (auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(kSnapora.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Photos with the shutter, a settings change (a preferences save) half-way, more photos.
std::string script() {
    std::string text = "wait 0.3\n";
    auto photos = [&](int count) {
        for (int i = 0; i < count; ++i) text += "tap @exposeButton\nwait 0.5\n";
    };
    photos(8);
    text += "tap @settingsButton\nwait 1\ntap @screenIsButton\nwait 0.3\ntap @save\nwait 1.2\n";
    photos(8);
    return text + "quit\n";
}

TEST(KillTest, PhotosReportedSavedSurviveSigkillAndNoLeftoversStay) {
    ASSERT_TRUE(fs::exists(kSnapora)) << kSnapora;
    test_support::TemporaryFolder folder("snapora-kill");
    ASSERT_FALSE(folder.path().empty());
    std::ofstream(folder / "script.txt") << script();
    const std::string album = folder / "album";
    const std::string config = folder / "config";
    fs::create_directories(config);
    auto arguments = [&](const std::string& scriptPath) {
        return std::vector<std::string>{"--headless",    "--script", scriptPath,
                                        "--album",       album,      "--preferences",
                                        config + "/preferences.json", "--outbox",
                                        folder / "outbox", "--camera", "synthetic:2mp",
                                        "--no-mail"};
    };

    std::uint32_t seed = std::random_device{}();
    if (const char* given = std::getenv("SNAPORA_KILL_SEED"))
        seed = std::strtoul(given, nullptr, 10);
    std::printf("kill moments seeded with SNAPORA_KILL_SEED=%u\n", seed);
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);

    std::map<std::string, int> reported;  // photo name -> the run that reported it
    auto collect = [&](const std::string& errors, int run) {
        std::istringstream lines(readText(errors));
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with(kSaved)) continue;
            const std::string name = fs::path(line.substr(kSaved.size())).filename();
            // A name is never given twice, in one run or across them.
            EXPECT_TRUE(reported.emplace(name, run).second)
                << name << " reported by run " << run << " and run " << reported[name];
        }
    };

    // One whole run first: it reports every photo, and its length (slower under sanitizers
    // or on a busy machine) sets the range of the kill moments.
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(waitFor(start(arguments(folder / "script.txt"), folder / "errors-whole.txt")), 0)
        << readText(folder / "errors-whole.txt");
    const auto length = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - begun)
                            .count();
    collect(folder / "errors-whole.txt", -1);
    ASSERT_EQ(reported.size(), 16u) << readText(folder / "errors-whole.txt");
    // A busy machine makes runs slower or faster than the first one: a run that ends before
    // its kill narrows the range to its own length, and the kills go on until kKills of them
    // landed mid-run (or a bound on the tries is reached).
    long shortest = length;
    int killedMidRun = 0;
    for (int run = 0; killedMidRun < kKills && run < 4 * kKills; ++run) {
        std::uniform_int_distribution<long> moment(shortest / 40, shortest * 2 / 3);
        const std::string errors = folder / ("errors-" + std::to_string(run) + ".txt");
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = start(arguments(folder / "script.txt"), errors);
        ASSERT_GT(pid, 0);
        const long after = moment(random);
        std::this_thread::sleep_for(std::chrono::milliseconds(after));
        ::kill(pid, SIGKILL);
        const int status = waitFor(pid);
        if (status == 128 + SIGKILL) {
            ++killedMidRun;
        } else {
            EXPECT_EQ(status, 0) << "run " << run << ": " << readText(errors);
            shortest = std::min(shortest, static_cast<long>(
                                              std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - started)
                                                  .count()));
        }
        collect(errors, run);
        SCOPED_TRACE("run " + std::to_string(run) + " killed after " + std::to_string(after) +
                     " ms");
        for (const auto& [name, by] : reported)
            EXPECT_TRUE(fs::exists(album + "/" + name))
                << name << " (reported by run " << by << ")";
    }
    EXPECT_EQ(killedMidRun, kKills);

    // Open the album once more, after the moment a writer may take to lock a file it created.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    std::ofstream(folder / "quit.txt") << "quit\n";
    ASSERT_EQ(waitFor(start(arguments(folder / "quit.txt"), folder / "errors-last.txt")), 0)
        << readText(folder / "errors-last.txt");

    for (const auto& [name, by] : reported)
        EXPECT_TRUE(fs::exists(album + "/" + name)) << name << " (reported by run " << by << ")";
    for (const auto& entry : fs::directory_iterator(album)) {
        const std::string name = entry.path().filename();
        EXPECT_FALSE(name.starts_with(".")) << "left over: " << name;
        auto decoded = platform::decodeImageFile(entry.path());
        EXPECT_FALSE(decoded.isError()) << decoded.error().message();
    }
    for (const auto& entry : fs::directory_iterator(config)) {
        const std::string name = entry.path().filename();
        EXPECT_FALSE(name.starts_with(".")) << "left over: " << name;
    }
    if (fs::exists(config + "/preferences.json")) {
        const auto preferences =
            nlohmann::json::parse(readText(config + "/preferences.json"), nullptr, false);
        EXPECT_TRUE(preferences.is_object()) << readText(config + "/preferences.json");
    }
}

}  // namespace
