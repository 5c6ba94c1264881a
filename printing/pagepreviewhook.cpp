// The print preview window installed as the page preview and picture printer of the layers
// below this one (pagepreview.h).
#include "pagepreviewhook.h"

#include <memory>

#include "pagepreview.h"
#include "printpreviewform.h"

namespace {

class PreviewWindowPages : public PagePreview {
  public:
    explicit PreviewWindowPages(QWidget* owner) : form(owner) {}
    PrintDocument& pages() override { return *form.GmPreview1; }
    void printControls(QWidget* container, int x, int y) override {
        form.printControls(container, x, y);
    }
    void showModal() override { form.showModal(); }

  private:
    TPrintPreviewForm form;
};

}  // namespace

void installPagePreview() {
    setPagePreviewMaker([](QWidget* owner) -> std::unique_ptr<PagePreview> {
        return std::make_unique<PreviewWindowPages>(owner);
    });
    setPicturePrinter([](const QImage& picture, QWidget* owner) {
        return TPrintPreviewForm::printPicture(picture, owner);
    });
}

// The program links this layer whole, so the preview takes its place when the program
// loads, before any window can print.
namespace {
const bool pagePreviewInstalled = (installPagePreview(), true);
}
