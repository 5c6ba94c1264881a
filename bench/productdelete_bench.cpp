// productdelete_bench: the product list's 刪除 of a product with many sales (bench layer, run
// by hand), on a copy of a shop file.
//
//   productdelete_bench [--dir FOLDER] [--id CODE] SHOPFILE
//
// SHOPFILE is a shop file, e.g. one made by korvel-sample. It is copied to
// FOLDER/korvel-productdelete (FOLDER defaults to /tmp) and opened there as the program's
// database; the copy is removed at the end. The product is CODE, or else the one on the most
// sale lines. The list window is built headless, the product's row chosen, and 刪除 run with
// Yes to every question, as the user would answer them; the figure is the command's time,
// from the key to the refreshed list with the delete committed. It prints the product, how
// many stock corrections, purchase orders, sales and returns went, and the time.
// The engine's headers come before Qt's, whose `slots` keyword would break them.
#include "globals.h"
#include "model.h"
#include "typedcursor.h"

#include <QComboBox>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "benchhost.h"
#include "productlistform.h"
#include "ui/application.h"
#include "ui/form.h"
#include "ui/prompt.h"
#include "ui/stringgrid.h"

namespace {

// Answers every question Yes, and says what was asked.
class YesToAll : public ModalRunner {
  public:
    YesToAll() { setModalRunner(this); }
    ~YesToAll() override { setModalRunner(nullptr); }
    ModalResult run(Form& form) override {
        if (auto* prompt = dynamic_cast<Prompt*>(&form)) {
            std::printf("  asked: %s\n", prompt->promptText().toStdString().c_str());
            prompt->answerPrompt(true, {});
            return form.modalResult();
        }
        std::printf("  an unexpected window: cancelled\n");
        return mrCancel;
    }
};

// The product on the most sale lines.
dbReference<Product> mostSold() {
    std::unordered_map<uint32_t, int> lines;
    dbCursor<SaleItem> items;
    if (items.select() > 0) {
        do ++lines[items.get()->product.objectId()];
        while (items.next());
    }
    const auto best = std::max_element(lines.begin(), lines.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return best == lines.end() ? dbReference<Product>() : dbReference<Product>(best->first);
}

template <class T>
int countOf() {
    dbCursor<T> all;
    return all.select();
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = "/tmp", code, source;
    bool understood = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) dir = argv[++i];
        else if (!std::strcmp(argv[i], "--id") && i + 1 < argc) code = argv[++i];
        else if (argv[i][0] != '-' && source.empty()) source = argv[i];
        else understood = false;
    }
    if (!understood || source.empty()) {
        std::fprintf(stderr, "usage: productdelete_bench [--dir FOLDER] [--id CODE] SHOPFILE\n");
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::path(dir) / "korvel-productdelete";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "Korvel.zek";
    std::filesystem::copy_file(source, file, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::current_path(folder);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Application app(argc, argv);
    if (!database.open("Korvel", file.c_str())) {
        std::fprintf(stderr, "cannot open %s\n", file.c_str());
        return 1;
    }
    dbReference<Product> product;
    if (code.empty()) {
        product = mostSold();
    } else {
        dbQuery byCode("id=");
        byCode.add(code.c_str());
        dbCursor<Product> products;
        if (products.select(byCode) > 0) product = products.currentRef();
    }
    if (product.isNull()) {
        std::fprintf(stderr, "no such product\n");
        return 1;
    }
    const int before[] = {countOf<Stock>(), countOf<PurchaseOrder>(), countOf<SaleOrder>(), countOf<SaleReturn>()};
    {
        dbCursor<Product> products;
        const Product* p = products.at(product);
        std::printf("%s on %s, load %s: product %s (%s)\n", source.c_str(), fileSystemOf(file).c_str(),
                    loadAverage().c_str(), p->id, p->name);
    }
    database.commit();

    YesToAll answers;
    double seconds = 0;
    {
        TProductListForm list(nullptr);
        list.category->setCurrentIndex(0);
        list.queryProducts();
        StringGrid& g = list.cells();
        const int row = g.findRow(TProductListForm::colRecord, QString::number(product.objectId()), 1);
        if (row < 1) {
            std::fprintf(stderr, "the product is not on the list\n");
            return 1;
        }
        g.setRow(row);
        const Clock::time_point start = Clock::now();
        list.deleteActionExecute();
        seconds = secondsSince(start);
    }
    const int after[] = {countOf<Stock>(), countOf<PurchaseOrder>(), countOf<SaleOrder>(), countOf<SaleReturn>()};
    std::printf("removed: %d stock corrections, %d purchase orders, %d sales, %d returns\n", before[0] - after[0],
                before[1] - after[1], before[2] - after[2], before[3] - after[3]);
    std::printf("刪除 %.2f s\n", seconds);
    database.rollback();
    database.close();
    std::filesystem::remove_all(folder);
    return 0;
}
