// CardNames.h: the names of a card's files, from the --name template, never those of files
// already there unless asked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rlx::cli {

/// \brief A --name template: %f the face (front, back, stripe for the stripe's file, chip for the
/// directory of the chip's files), %d the
/// card's number (%0Nd padded with zeros to N digits), %% a percent sign. A template without %f
/// gets "-%f" at its end, so the files of one card differ; one without %d leaves card 1
/// unnumbered and gets "-N" at its end for card N.
class NameTemplate {
public:
    /// \brief The template in \p text; nullopt, with \p error saying why, when it is none.
    static std::optional<NameTemplate> parse(std::string_view text, std::string &error);

    /// \brief The name of \p face of card \p number, without directory or extension.
    std::string name(std::string_view face, int number) const;

private:
    struct Piece {
        enum class Kind { Text, Face, Number } kind;
        std::string text;  ///< Text only
        int digits = 0;    ///< Number only: pad to this many digits
    };
    std::vector<Piece> pieces_;
    bool numbered_ = false;
};

/// The files of one card; `chip` is the directory its chip's files go to, when it is read.
struct CardFiles {
    int number = 0;
    std::string front, back, stripe, chip;
};

/// \brief Hands out the files of each card in turn: the next number whose three files are all
/// free, so a second run continues a series instead of overwriting it; with \p overwrite simply
/// the next number.
class CardNamer {
public:
    CardNamer(NameTemplate names, std::string directory, std::string imageExtension,
              bool overwrite);
    CardFiles next();

private:
    CardFiles filesOf(int number) const;

    NameTemplate names_;
    std::string directory_;
    std::string imageExtension_;
    bool overwrite_;
    int last_ = 0;
};

}  // namespace rlx::cli
