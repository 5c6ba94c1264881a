// The page preview of the platform layer: a widget that is at the same time the printed
// document (printdocument.h) and its view on screen. Windows draw on it through its canvas,
// turn it to landscape, add pages and print it, whether it is shown or not; shown, it
// displays one page at a time at a zoom, with the page number and count in its footer
// when one is set.
#pragma once

#include <QWidget>

#include "printdocument.h"

class QScrollArea;

class PrintPreview : public QWidget, public PrintDocument {
    Q_OBJECT
  public:
    explicit PrintPreview(QWidget* parent = nullptr);
    ~PrintPreview() override;

    static constexpr int minimumZoom = 5;
    static constexpr int maximumZoom = 400;

    // Percent of the page's real size on screen, kept within 5 to 400.
    int zoom() const { return zoomPercent; }
    void setZoom(int percent);
    int zoomStep() const { return zoomStepPercent; }
    void setZoomStep(int percent) { zoomStepPercent = percent; }

    // The page shown, an index from 0; a page beyond either end shows the nearest one.
    int currentPage() const { return shownPage; }
    void showPage(int page);

    // The page widget, for tests that look at the pixels.
    QWidget* sheetWidget() const;

  signals:
    void pageShown(int page);
    void pagesChanged();

  protected:
    void changed() override;

  private:
    class Sheet;
    void resizeSheet();

    QScrollArea* scrollArea;
    Sheet* sheet;
    int zoomPercent = 100;
    int zoomStepPercent = 10;
    int shownPage = 0;
};
