// The employee sales commission report (see reportdefinitions.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "reportdefinitions.h"

#include <map>

#include "recordtext.h"
#include "salecommission.h"

namespace {

struct SellerSums {
    LineSums lines;
    // The lines at the list price of today, as they would have been charged.
    MoneySum atListPrice;
    double productCommission = 0;
};

void commissions(ReportRun& run) {
    ListQuery q;
    run.addRange(q);
    q.term().text("cancel=false");
    // Per seller in ascending object id: the sales without one (id 0) first.
    std::map<uint32_t, SellerSums> sellers;
    ProductTerms terms;
    zenkaCursor<SaleItem> lines;
    run.forEach<SaleOrder>(q, [&](dbReference<SaleOrder>, const SaleOrder& o) {
        // A sale without lines still gives its seller a row.
        SellerSums& s = sellers[o.employee.objectId()];
        for (size_t k = 0; k < o.saleItems.length(); ++k) {
            const SaleItem* line = recordAt(lines, dbReference<SaleItem>(o.saleItems[k]));
            if (line == nullptr) continue;
            const ProductTerms::Terms& t = terms(line->product);
            s.lines.add(*line);
            // Against the list price of today: a sale above it gives a negative discount.
            s.atListPrice.addLine(line->quantity, t.listPrice);
            s.productCommission += productCommission(t.commission, *line);
        }
    });
    if (sellers.empty()) run.refuse(QStringLiteral("沒有資料."));
    zenkaCursor<Employee> employees;
    for (const auto& [id, s] : sellers) {
        const int r = run.appendRow();
        run.setRecord(r, id);
        const Employee* e = id == 0 ? nullptr : recordAt(employees, dbReference<Employee>(id));
        if (e != nullptr) {
            run.setCell(r, 1, QString::number(e->id));
            run.setCell(r, 2, fromRecord(e->name));
            run.setCell(r, 3, QString::number(e->commission));
            run.setCell(r, 8, moneyText(employeeCommission(e->commission, s.lines.amount.value())));
            run.setCell(r, 9, moneyText(s.productCommission));
        } else {
            // Sales without a seller (or of one since removed) earn no commission.
            run.setCell(r, 1, QStringLiteral("0"));
            run.setCell(r, 2, id == 0 ? QStringLiteral("非員工") : QString());
            run.setCell(r, 3, QStringLiteral("0"));
            run.setCell(r, 8, QStringLiteral("0"));
            run.setCell(r, 9, QStringLiteral("0"));
        }
        run.setCell(r, 4, quantityText(s.lines.quantity));
        run.setCell(r, 5, moneyText(s.lines.amount.value()));
        run.setCell(r, 6, moneyText((s.atListPrice - s.lines.amount).value()));
        run.setCell(r, 7, moneyText(s.lines.profit().value()));
    }
}

}  // namespace

ReportDefinition employeeCommissionReport(const QString& title) {
    ReportDefinition d;
    d.title = title;
    d.kind = reportKinds::employeeCommission;
    d.columns = {
        {QStringLiteral("編號"), 70},
        {QStringLiteral("員工名稱"), 200},
        {QStringLiteral("佣金設定"), 60},
        {QStringLiteral("銷售數量"), 70, ColumnFormat::quantity, ColumnTotal::shownMoney},
        {QStringLiteral("銷售金額"), 80, ColumnFormat::money, ColumnTotal::shownMoney},
        {QStringLiteral("銷售折扣"), 70, ColumnFormat::money, ColumnTotal::shownMoney},
        {QStringLiteral("銷售利潤"), 70, ColumnFormat::money, ColumnTotal::shownMoney, costColumn},
        {QStringLiteral("銷售佣金"), 70, ColumnFormat::money, ColumnTotal::shownMoney},
        {QStringLiteral("貨品佣金"), 70, ColumnFormat::money, ColumnTotal::shownMoney},
    };
    d.lastTextCol = 2;
    d.dateField = "transDate";
    d.rerunsOnQuery = true;
    d.drillsDown = true;
    d.body = [](ReportRun& run) { commissions(run); };
    return d;
}
