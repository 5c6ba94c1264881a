// Number text of the platform layer: the strict, locale-free conversion of a text to a real
// number, and the conversion error it raises. Amounts typed by the user and numbers read from
// layout fields go through it, so a shop whose desktop uses a decimal comma reads "1.5" the
// same way, and a text that is not a number stops the operation with one kind of error that
// the application's error handler shows.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// Raised when a text does not hold the number it should. what() is the message shown to the
// user; text() the offending text.
class ConversionError : public std::invalid_argument {
  public:
    explicit ConversionError(std::string_view text);
    const std::string& text() const { return badText; }

  private:
    std::string badText;
};

// Reads a decimal number: blanks around it, an optional sign, digits with an optional '.'
// (".5" and "5." included) and an optional exponent. Throws ConversionError for anything
// else: the empty text, separators, "inf", "nan", and magnitudes a double cannot hold.
double textToReal(std::string_view text);
