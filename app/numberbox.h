// Boxes that show a stored number rounded for display (application layer). The box shows
// the number with the shop's decimals; when the user leaves that text as it was, reading the
// box gives the stored number itself, so that opening and saving a record does not round a
// number the user never touched (points of 12.345 stay 12.345, not 12.35).
#pragma once

#include <optional>

class QLineEdit;

// Shows stored in box with decimals places (-1: the shop's) and remembers both.
void showStoredNumber(QLineEdit* box, double stored, int decimals = -1);
// The box's number: the stored one while its text is as shown, else the typed text read by
// parseMoney; nullopt when the text is not a number.
std::optional<double> readNumberBox(const QLineEdit* box);
// The number showStoredNumber last put in box, while the user left its text as shown;
// nullopt once the text was changed (or nothing was shown).
std::optional<double> untouchedStoredNumber(const QLineEdit* box);
// The number showStoredNumber put in box, whatever was typed since; nullopt when none was.
std::optional<double> shownStoredNumber(const QLineEdit* box);
// Takes stored as the number the box stands for without changing what it shows: what the user
// typed stays and is read as typed, the stored number counts once the text reads as stored.
void rebaseNumberBox(QLineEdit* box, double stored, int decimals = -1);
