// The books over a short seeded run at 0 and at 2 decimals: every rule after every step.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdio>

#include "booksdriver.h"

namespace {

class Books : public ::testing::TestWithParam<int> {};

TEST_P(Books, ShortRunKeepsEveryRule) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    books::Options opts;
    opts.seed = 20261212;
    opts.ops = 1500;
    opts.decimals = GetParam();
    opts.checkEvery = 1;
    opts.folder = folder.path().toStdString();
    const books::Result result = books::run(opts, stdout);
    books::print(opts, result, stdout);
    EXPECT_EQ(result.violations, 0) << result.violation;
    EXPECT_EQ(result.steps, opts.ops);
    // Every kind of step ran, and the refusals were met.
    EXPECT_EQ(result.opsByKind.size(), 26u);
    EXPECT_GT(result.refusals, 0);
}

INSTANTIATE_TEST_SUITE_P(Decimals, Books, ::testing::Values(0, 2));

}  // namespace
