// Sale and return lines as the reports sum them (reports layer). A line counts at what the
// sale charged for it: quantity x stored price as the shop's decimals show it (lineAmount,
// the sale screen's and the receipt's own), and costs quantity x stored cost shown the same
// way. Rows and totals add those in the shop's smallest unit, so a year's sales come to the
// cent the income statement shows, and a total is the sum of the rows above it.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "moneytext.h"

// A sale or return line's amount and cost.
template <class Line>
double chargedAmount(const Line& line) {
    return lineAmount(line.quantity, line.price);
}
template <class Line>
double chargedCost(const Line& line) {
    return lineAmount(line.quantity, line.averagePrice);
}

// The quantity, amount and cost of a run of lines.
struct LineSums {
    double quantity = 0;
    MoneySum amount, cost;

    template <class Line>
    LineSums& add(const Line& line) {
        quantity += line.quantity;
        amount.addLine(line.quantity, line.price);
        cost.addLine(line.quantity, line.averagePrice);
        return *this;
    }
    LineSums& operator+=(const LineSums& other) {
        quantity += other.quantity;
        amount += other.amount;
        cost += other.cost;
        return *this;
    }
    MoneySum profit() const { return amount - cost; }
};
