// main.cpp: the rlx420 command-line tool.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "cli/Commands.h"
#include "cli/Report.h"
#include "rlx420.h"

namespace {
/// Help in plain words: an option shows the value it takes ("--dpi DPI") and its description
/// says the rest, without the parser's type names, validators and exclusions.
class PlainFormatter : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option *option) const override {
        return option->get_option_text().empty() ? std::string() : " " + option->get_option_text();
    }
};

/// What a command printed must all have reached standard output: a full disk, or a write that
/// failed or fell short, fails the run, as in coreutils, even when the command itself was done.
int outputWritten(int exitCode) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (flushed && std::ferror(stdout) == 0) return exitCode;
    const std::string why = !flushed && error != 0 ? std::string(": ") + std::strerror(error) : "";
    const int failed =
        rlx::cli::fail(rlx::cli::kExitFailed, "cannot write to standard output" + why);
    return exitCode == rlx::cli::kExitDone ? failed : exitCode;
}

constexpr const char *kExitStatuses =
    "Exit status: 0 done, 1 the unit, the card or a file failed, 2 bad usage, 3 no unit could be "
    "opened, 4 no card (none came, or none was inside), 130 stopped with Ctrl-C.";
}  // namespace

int main(int argc, char **argv) {
    CLI::App app{
        "rlx420: drive an RLX-420TW card scanner. The unit is the one --sim or --unit names, else "
        "RLX420_UNIT's, else the first attached USB unit.",
        "rlx420"};
    app.formatter(std::make_shared<PlainFormatter>());
    app.get_formatter()->column_width(28);
    app.set_help_flag("-h,--help", "print the commands, or a command's options after its name");
    app.set_version_flag(
        "--version", [] { return std::string(IO_GetLibraryVersion()); },
        "print the library's version (no unit needed)");
    app.footer(kExitStatuses);
    app.require_subcommand(1);
    // --sim and --unit may also follow the subcommand's name.
    app.fallthrough();
    rlx::cli::Options options;
    auto *sim = app.add_flag("--sim", options.sim,
                             "use a virtual unit made for this command alone (as RLX420_UNIT=sim)");
    app.add_option("--unit", options.unit,
                   "the unit to use instead of RLX420_UNIT's: usb, usb:VVVV:PPPP, libusb:BBB:DDD, "
                   "sim or unix:PATH")
        ->option_text("UNIT")
        ->excludes(sim);
    // One line for a usage error, like every other failure.
    app.failure_message([](const CLI::App *, const CLI::Error &e) {
        return "rlx420: " + std::string(e.what()) + "; see rlx420 --help\n";
    });
    rlx::cli::addCommands(app, options);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        const int code = app.exit(e);
        return outputWritten(code == 0 ? rlx::cli::kExitDone : rlx::cli::kExitUsage);
    } catch (const std::exception &e) {
        return rlx::cli::fail(rlx::cli::kExitFailed, std::string("unexpected failure: ") + e.what(),
                              "please report it");
    }
    return outputWritten(options.exitCode);
}
