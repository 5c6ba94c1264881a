// The print run (see printrun.h).
#include "printrun.h"

#include <QElapsedTimer>
#include <deque>
#include <memory>
#include <new>

#include "printdocument.h"
#include "printoutput.h"
#include "ui/waiting.h"

namespace {

// How often the printer is asked about a job it holds, in milliseconds, while the run waits.
constexpr int progressPollMs = 100;

// drawn is the count of pages already drawn, so the page named is the next one, capped at
// pagesAsked. With pagesAsked 250, drawn 0 shows page 1 of 250, and drawn 250 shows 250 of 250,
// not 251.
QString waitingText(const PrintRun& run, int drawn) {
    return QStringLiteral("正在列印第 %1 頁 (共 %2 頁), 請稍候...")
        .arg(qMin(drawn + 1, run.pagesAsked))
        .arg(run.pagesAsked);
}

}  // namespace

// Pages are told from 1. With first 4 and pagesTaken 100, the text names pages 5 to 104.
QString PrintRun::message() const {
    if (whole()) return {};
    const QString taken = QStringLiteral("第 %1 至 %2 頁已送到列印機")
                              .arg(first + 1)
                              .arg(first + pagesTaken);
    // A run the user gave up on is told as cancelled, even when a failure was also set.
    if (gaveUp) {
        if (pagesTaken == 0) return QStringLiteral("列印已取消, 沒有列印.");
        return QStringLiteral("列印已取消: %1, 其餘 %2 頁沒有列印.")
            .arg(taken)
            .arg(pagesAsked - pagesTaken);
    }
    // With nothing taken, the failure text alone is what stopped the run.
    if (pagesTaken == 0) return failure;
    return QStringLiteral("%1\n(%2, 其餘 %3 頁沒有列印.)")
        .arg(failure, taken)
        .arg(pagesAsked - pagesTaken);
}

// The range is clamped first, so an empty range fails before the printer is touched.
PrintRun printPages(const PrintDocument& document, const QString& printer, int first, int last,
                    const std::function<QString()>& stop) {
    PrintRun run;
    run.printer = printer;
    const PageRange range = clampPageRange(document, first, last);
    run.first = range.first;
    if (range.empty()) {
        run.failure = QStringLiteral("沒有可以列印的頁.");
        return run;
    }
    // With range 0..249, pagesAsked is 250; the pages go as jobs of 100, 100 and 50.
    run.pagesAsked = range.last - range.first + 1;
    PagePrinter& output = pagePrinter();

    std::unique_ptr<PageJob> job;  // the job being drawn
    // jobFirst is the index of the first page of the job being drawn; next is the index of the
    // page to draw next.
    int jobFirst = range.first;
    int next = range.first;
    std::deque<std::unique_ptr<PageJob>> handed;  // handed over, not yet seen printed
    QElapsedTimer polled;

    // False while the printer holds as many of the run's jobs as it may.
    auto roomAhead = [&]() -> bool {
        // Only the oldest job handed over is asked, at most once per progressPollMs. An invalid
        // timer means the first question goes at once. Printed jobs leave the front until fewer
        // than jobsAhead remain.
        while (handed.size() >= std::size_t(jobsAhead)) {
            if (polled.isValid() && polled.elapsed() < progressPollMs) return false;
            polled.restart();
            switch (handed.front()->progress()) {
                case PageJob::Progress::waiting:
                    return false;
                case PageJob::Progress::printed:
                    handed.pop_front();
                    break;
                case PageJob::Progress::dropped:
                    run.failure = QStringLiteral("列印機 %1 的列印工作已被取消, 沒有再列印.").arg(printer);
                    return false;
            }
        }
        return true;
    };

    // One piece of the run: pages drawn until the piece's time is up. True once it ended.
    auto step = [&](int waitMs) -> bool {
        QElapsedTimer spent;
        spent.start();
        try {
            do {
                if (!job) {
                    // With no room, the piece ends. It returns true only when roomAhead set a
                    // failure for a dropped job; otherwise a later step asks again.
                    if (!roomAhead()) return !run.failure.isEmpty();
                    QString failure;
                    job = output.openJob(document, printer, failure);
                    if (!job) {
                        run.failure = failure;
                        return true;
                    }
                    jobFirst = next;
                }
                QString failure = job->addPage(document, next);
                ++next;
                // stop is asked only after a page drew without failure.
                if (failure.isEmpty() && stop) failure = stop();
                if (!failure.isEmpty()) {
                    // The unfinished job is dropped without finish, so its pages do not print and
                    // are not counted in pagesTaken.
                    job.reset();
                    run.failure = failure;
                    return true;
                }
                // A job closes at the run's last page or at pagesPerJob pages. For range 0..249,
                // next reaches 100 with jobFirst 0, so the first job closes there.
                if (next > range.last || next - jobFirst == pagesPerJob) {
                    failure = job->finish();
                    if (!failure.isEmpty()) {
                        job.reset();
                        run.failure = failure;
                        return true;
                    }
                    // pagesTaken counts only pages of finished jobs.
                    run.pagesTaken += next - jobFirst;
                    handed.push_back(std::move(job));
                    // Otherwise the loop goes on, and the next page opens a new job once roomAhead
                    // allows it.
                    if (next > range.last) return true;
                }
            } while (spent.elapsed() < waitMs);
        } catch (const std::bad_alloc&) {
            // What the run holds goes before the user is told: the box needs memory too.
            job.reset();
            handed.clear();
            run.failure = QStringLiteral("記憶體不足, 沒有再列印.");
            return true;
        }
        // The count shown is the number of pages drawn so far, next - range.first.
        setWaitingText(waitingText(run, next - range.first));
        return false;
    };
    // A false from waitWhile is taken as the user giving up; the job being drawn is dropped.
    if (!waitWhile(waitingText(run, 0), step)) {
        job.reset();
        run.gaveUp = true;
    }
    return run;
}
