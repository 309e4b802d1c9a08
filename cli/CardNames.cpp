// CardNames.cpp: the template read once, filled in for each face and card.
#include "cli/CardNames.h"

#include <filesystem>

namespace rlx::cli {

namespace {
constexpr const char *kPlaceholders =
    "%f the face, %d the card number, %0Nd the number in N digits, %% a percent sign";
}

// Walks the text once and turns it into pieces that name() later joins in order. "card%03d"
// becomes the text "card", a number padded to 3 digits, the text "-" and the face, so the front of
// card 7 is "card007-front".
std::optional<NameTemplate> NameTemplate::parse(std::string_view text, std::string &error) {
    const std::string quoted = "--name '" + std::string(text) + "'";
    if (text.empty()) {
        error = "--name is empty";
        return std::nullopt;
    }
    if (text.find('/') != std::string_view::npos) {
        error = quoted + " holds a '/': it names files, -o names their directory";
        return std::nullopt;
    }
    NameTemplate names;
    bool hasFace = false;
    std::string literal;
    // Text gathered so far has to become a piece before a placeholder's piece is added, or the
    // name would come out in the wrong order. Empty text adds no piece.
    const auto flush = [&] {
        if (!literal.empty()) names.pieces_.push_back({Piece::Kind::Text, literal});
        literal.clear();
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            literal += text[at];
            continue;
        }
        // With a % as the last character this is an empty view, not an out-of-range error, so no
        // branch matches and the template is refused below.
        const std::string_view rest = text.substr(at + 1);
        if (rest.starts_with('%')) {
            literal += '%';
            // The loop's own increment passes the %, so each branch skips only the characters
            // after it: one here, three for %0Nd.
            ++at;
        } else if (rest.starts_with('f')) {
            flush();
            names.pieces_.push_back({Piece::Kind::Face, {}});
            hasFace = true;
            ++at;
        } else if (rest.starts_with('d')) {
            flush();
            names.pieces_.push_back({Piece::Kind::Number, {}});
            names.numbered_ = true;
            ++at;
        } else if (rest.size() >= 3 && rest[0] == '0' && rest[1] >= '1' && rest[1] <= '9' &&
                   rest[2] == 'd') {
            flush();
            // The width is a single digit from 1 to 9, so %3d, %00d and %010d are all refused.
            names.pieces_.push_back({Piece::Kind::Number, {}, rest[1] - '0'});
            names.numbered_ = true;
            at += 3;
        } else {
            error = quoted + " holds a % that is no placeholder (" + kPlaceholders + ")";
            return std::nullopt;
        }
    }
    if (!hasFace) {
        literal += '-';
        flush();
        names.pieces_.push_back({Piece::Kind::Face, {}});
    }
    flush();
    return names;
}

std::string NameTemplate::name(std::string_view face, int number) const {
    std::string out;
    for (const Piece &piece : pieces_) {
        switch (piece.kind) {
            case Piece::Kind::Text:
                out += piece.text;
                break;
            case Piece::Kind::Face:
                out += face;
                break;
            case Piece::Kind::Number: {
                std::string digits = std::to_string(number);
                // Padding only ever widens: with %03d card 7 gives 007, while card 1234 keeps all
                // four digits.
                if (static_cast<int>(digits.size()) < piece.digits)
                    digits.insert(0, static_cast<std::size_t>(piece.digits) - digits.size(), '0');
                out += digits;
                break;
            }
        }
    }
    // Keeps cards apart when the template has no number: "card-%f" gives "card-front" for card 1
    // and "card-front-2" for card 2.
    if (!numbered_ && number != 1) out += "-" + std::to_string(number);
    return out;
}

CardNamer::CardNamer(NameTemplate names, std::string directory, std::string imageExtension,
                     bool overwrite)
    : names_(std::move(names)),
      directory_(std::move(directory)),
      imageExtension_(std::move(imageExtension)),
      overwrite_(overwrite) {}

CardFiles CardNamer::filesOf(int number) const {
    const auto in = [&](std::string_view face, const std::string &extension) {
        return (std::filesystem::path(directory_) / (names_.name(face, number) + "." + extension))
            .string();
    };
    return {number, in("front", imageExtension_), in("back", imageExtension_), in("stripe", "txt"),
            (std::filesystem::path(directory_) / names_.name("chip", number)).string()};
}

CardFiles CardNamer::next() {
    for (;;) {
        CardFiles files = filesOf(++last_);
        if (overwrite_) return files;
        bool free = true;
        for (const std::string *path : {&files.front, &files.back, &files.stripe, &files.chip}) {
            std::error_code ec;
            const auto type = std::filesystem::symlink_status(*path, ec).type();
            // A directory that cannot be searched tells nothing: the write itself will say why
            // it fails, and it never replaces a file.
            if (type == std::filesystem::file_type::none) return files;
            free = free && type == std::filesystem::file_type::not_found;
        }
        if (free) return files;
    }
}

}  // namespace rlx::cli
