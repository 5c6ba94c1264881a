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
