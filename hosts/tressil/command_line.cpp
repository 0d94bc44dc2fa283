/*
 * Turns the arguments into a chosen subcommand or an exit code. Each entry of kSubcommands
 * declares itself on one shared parser; after the parse, the subcommand that was named runs its
 * own checks in Conclude and is handed to the caller. Refusals from the parser and from those
 * checks end in the same one-line message, with a pointer to the help that fits.
 */
#include "hosts/tressil/command_line.h"

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "hosts/common/errors.h"
#include "hosts/common/message.h"
#include "hosts/play/play_command.h"
#include "hosts/render_command/render_command.h"
#include "hosts/web/web_command.h"
#include "version.h"

namespace tressil::host {
namespace {

using MakeSubcommand = std::unique_ptr<Subcommand> (*)(CLI::App& command, std::uint32_t clockSeed);

// Gives the different constructors one function type, so that the table below can hold them. A new
// subcommand needs a constructor with these parameters and an entry there.
template <class Command>
std::unique_ptr<Subcommand> Make(CLI::App& command, std::uint32_t clockSeed) {
  return std::make_unique<Command>(command, clockSeed);
}

// The subcommands, in the order the help lists them.
constexpr MakeSubcommand kSubcommands[] = {
    &Make<RenderCommand>,
    &Make<PlayCommand>,
    &Make<WebCommand>,
};

// "the command is 'render'", or "the commands are 'a', 'b' and 'c'".
std::string CommandsAre(const std::vector<std::unique_ptr<Subcommand>>& subcommands) {
  std::string text = subcommands.size() == 1 ? "the command is " : "the commands are ";
  for (std::size_t i = 0; i < subcommands.size(); ++i) {
    // With three names, i = 1 adds ", " and i = 2, the last, adds " and ".
    if (i > 0) text += i + 1 == subcommands.size() ? " and " : ", ";
    text += "'" + subcommands[i]->Parser().get_name() + "'";
  }
  return text;
}

// The parser's own refusals, said as the command says the rest.
std::string ParserRefusal(const CLI::ParseError& e,
                          const std::vector<std::unique_ptr<Subcommand>>& subcommands) {
  const std::string what = e.what();
  // The text behind `lead`, which must occur in the message.
  const auto after = [&](const std::string& lead) { return what.substr(what.find(lead) + lead.size()); };
  // The parser joins the extras with spaces, so a space means more than one: "--foo --bar" gives
  // "unknown options '--foo --bar'".
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    const std::string extras = after("expected: ");
    return (extras.find(' ') == std::string::npos ? "unknown option '" : "unknown options '") + extras + "'";
  }
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr &&
      what.find("subcommand") != std::string::npos) {
    return "give a command; " + CommandsAre(subcommands);
  }
  // The message has the form "--a excludes --b"; 10 is the length of " excludes " with its spaces,
  // and of " requires " below. If the wording differs, the parser's own text is returned at the
  // end.
  if (dynamic_cast<const CLI::ExcludesError*>(&e) != nullptr) {
    const std::size_t space = what.find(" excludes ");
    if (space != std::string::npos)
      return what.substr(0, space) + " and " + what.substr(space + 10) + " cannot be given together";
  }
  if (dynamic_cast<const CLI::RequiresError*>(&e) != nullptr) {
    const std::size_t space = what.find(" requires ");
    if (space != std::string::npos)
      return what.substr(0, space) + " is for use with " + what.substr(space + 10);
  }
  // "--out: 1 required TEXT missing" becomes "--out needs a value".
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    const std::size_t colon = what.find(':');
    if (colon != std::string::npos && what.find("missing") != std::string::npos)
      return what.substr(0, colon) + " needs a value";
  }
  return what;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                             std::uint32_t clockSeed) {
  CommandLine result;
  result.parser = std::make_shared<CLI::App>(
      "Draws the Tressil scene, driven by sound: to a video, or live in a window.", "tressil");
  CLI::App& app = *result.parser;
  app.set_version_flag("-V,--version", std::string("tressil ") + TRESSIL_VERSION_STRING);
  app.require_subcommand(1);
  // An early return destroys these while the parser lives on in the result. From then on the
  // parser may be read, but not used for another parse.
  std::vector<std::unique_ptr<Subcommand>> subcommands;
  for (const MakeSubcommand make : kSubcommands) subcommands.push_back(make(app, clockSeed));

  const auto parsed = [&]() -> Subcommand* {
    for (const auto& subcommand : subcommands) {
      if (subcommand->Parser().parsed()) return subcommand.get();
    }
    return nullptr;
  };
  Subcommand* chosen = nullptr;
  // A value the parser or a subcommand's checks refuse: the user's to fix.
  const auto reportParseError = [&](const char* what) {
    // A parse that throws has not set `chosen` yet, so it is looked up again here. This serves the
    // message alone: result.chosen stays null, which tells the caller to exit.
    chosen = parsed();
    // No subcommand was recognised and the first word is not an option, so the word itself is the
    // likely mistake; `what` is dropped in favour of the list of commands.
    if (chosen == nullptr && argc > 1 && argv[1][0] != '-') {
      Message(err) << "unknown command '" << argv[1] << "'; " << CommandsAre(subcommands)
                   << " (see tressil --help)";
    } else {
      // With one subcommand, its options are the ones to read about.
      if (chosen == nullptr && subcommands.size() == 1) chosen = subcommands.front().get();
      const std::string help =
          chosen ? "tressil " + chosen->Parser().get_name() + " --help" : "tressil --help";
      Message(err) << what << " (see " << help << ")";
    }
    return kExitUserError;
  };
  try {
    app.parse(argc, argv);
    // Exactly one, as the parser requires.
    chosen = parsed();
    // Inside the try, so that an OptionError from these checks is reported like a refusal of the
    // parser, naming the subcommand's help.
    chosen->Conclude();
  } catch (const CLI::CallForHelp& e) {
    // Help and version requests are ParseErrors too in CLI11, so their handlers must come before
    // the general one, or they would be reported as mistakes.
    result.exitCode = app.exit(e, out, err);
    return result;
  } catch (const CLI::CallForAllHelp& e) {
    result.exitCode = app.exit(e, out, err);
    return result;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n";
    result.exitCode = 0;
    return result;
  } catch (const CLI::ParseError& e) {
    result.exitCode = reportParseError(ParserRefusal(e, subcommands).c_str());
    return result;
  } catch (const OptionError& e) {
    result.exitCode = reportParseError(e.what());
    return result;
  }
  // `chosen` only points into the local vector. Ownership of that one moves to the result, and the
  // others are destroyed on return.
  for (auto& subcommand : subcommands) {
    if (subcommand.get() == chosen) result.chosen = std::move(subcommand);
  }
  return result;
}

}  // namespace tressil::host
