// Where recorded pages go, in the platform layer: replayed onto any QPainter (the preview
// on screen), onto a printer of the system's list, or into a PDF file. Printers are reached
// through one replaceable interface, so tests take the pages a window prints instead of a
// printer taking them; the system's printers are CUPS queues in CUPS order. A printer is best
// named: an index only holds while no queue is added or removed before it.
//
// The system's printers are asked with bounded waits (cupsconnection.h): a print system that
// does not answer makes a list empty and a job fail with a message within a few seconds.
#pragma once

#include <QPageLayout>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <memory>

#include "printdocument.h"

// Draws page (index from 0) of document with the sheet's top-left corner at origin, in the
// painter's device coordinates, at dotsPerMm device dots per millimetre. Only what was
// recorded is drawn (with the footer); the sheet's background is the caller's.
void renderPage(QPainter& painter, const PrintDocument& document, int page, double dotsPerMm,
                QPointF origin = {});

// The document's paper, orientation and zero margins, as printers and PDF writers take them.
QPageLayout printPageLayout(const PrintDocument& document);

// Writes the pages of index first to last (from 0, both included; -1: the last page) into a
// PDF file. The file appears whole or not at all: an old file of the name stays as it was
// when writing fails. Returns an empty text, or the reason in words for the user.
QString writePdf(const PrintDocument& document, const QString& path, int first = 0,
                 int last = -1);

class PagePrinter;

// One job on a printer, fed page by page (PagePrinter::openJob), so that a document is drawn
// as the printer takes it and never held whole. Nothing of a job prints before finish has
// handed it over; a job destroyed before that prints none of its pages. A job handed over
// stays with the printer whatever becomes of this object.
class PageJob {
  public:
    virtual ~PageJob() = default;
    // Draws page (an index from 0) of document into the job; pages are added in their order.
    // Returns an empty text, or the reason in words for the user when the printer stopped
    // taking the job (nothing of it prints then).
    virtual QString addPage(const PrintDocument& document, int page) = 0;
    // Hands the pages added to the printer. Returns an empty text, or the reason they were
    // not taken (none of them prints then).
    virtual QString finish() = 0;
    // Where the job is, once handed over: a printer that has not yet printed what it took
    // holds back the pages drawn after it.
    enum class Progress { waiting, printed, dropped };
    virtual Progress progress() { return Progress::printed; }
};

class PagePrinter {
  public:
    virtual ~PagePrinter() = default;
    // The printers in the system's order; the indexes into this list are printer indexes.
    virtual QStringList printerNames() = 0;
    // The index of the system's default printer; -1 when there is none.
    virtual int defaultPrinterIndex() = 0;
    // Prints the pages of index first to last (from 0, both included; -1: the last page) on
    // printer printerIndex. Returns an empty text when the job was handed over, or else the
    // reason in words for the user.
    virtual QString print(const PrintDocument& document, int printerIndex, int first,
                          int last) = 0;
    // The same on the printer of that name. A name that is not in the list is said
    // (missingPrinterText) and nothing is printed elsewhere. By default the name is looked up
    // in printerNames() and printed through print.
    virtual QString printOn(const PrintDocument& document, const QString& printer, int first,
                            int last);
    // The name of the system's default printer; empty when there is none.
    virtual QString defaultPrinterName();
    // Why the printer list may be empty though printers exist (the print system does not
    // answer), in words for the user; empty when nothing is known against the list.
    virtual QString listTrouble() { return {}; }
    // A job on the printer of that name for pages of document's paper, before any of them is
    // drawn: a printer that is not there is said now (null, with failure set), not after the
    // pages were made. By default the job gathers the range of the pages added and hands it
    // to printOn at its finish.
    virtual std::unique_ptr<PageJob> openJob(const PrintDocument& document, const QString& printer,
                                             QString& failure);
};

// The printer a print goes to, looked for before anything is drawn for it: chosen when it is
// in the system's list, the system's default printer when chosen is empty. Empty when there
// is none, with failure set to why, in words for the user: the print system does not answer
// (naming the chosen printer, if any), the chosen printer is gone (missingPrinterText), or
// none is chosen and the system has no default printer (noPrinterText).
QString findPrinter(const QString& chosen, QString& failure,
                    const QString& noPrinterText = QStringLiteral("沒有選擇列印機."));

// What the user is told of a printer that is no longer in the system's list.
QString missingPrinterText(const QString& printer);

// The printer a document of a layout goes to: chosen when it is a printer of the list, else
// the system's default printer, so that a new shop prints on the printer it has before it
// chooses one; -1 when neither exists. What the layout stores is not changed.
int printerOrDefault(int chosen);

// The page printer in use: the system's unless a test installed another. nullptr restores
// the system's; the caller keeps ownership of what it installs.
PagePrinter& pagePrinter();
void setPagePrinter(PagePrinter* printer);

// The pages of a range as the print functions understand it: first and last clamped into
// the document; empty (first > last) when nothing is left to print.
struct PageRange {
    int first = 0;
    int last = -1;
    bool empty() const { return first > last; }
};
PageRange clampPageRange(const PrintDocument& document, int first, int last);
