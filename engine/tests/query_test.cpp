// Tests of query building (element chains, texts alternating with values, fragments), the
// compiled form's reset, element recycling and the symbol table.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "query.h"
#include "symbols.h"

// ---- binding a temporary does not compile ------------------------------------------------

template <class Q>
concept AddsIntVariable = requires(Q& q, int32_t& v) { q.add(v); q.addInt4(v); };
template <class Q>
concept AddsRealVariable = requires(Q& q, double& v) { q.add(v); };
template <class Q>
concept AddsText = requires(Q& q, const std::string& s) { q.add("a="); q.add(s.c_str()); };
template <class Q>
concept AddsTemporaryInt = requires(Q& q) { q.add(5); };
template <class Q>
concept AddsComputedInt = requires(Q& q, int32_t& v) { q.add(v + 1); };
template <class Q>
concept AddsTemporaryInt4 = requires(Q& q) { q.addInt4(5); };
template <class Q>
concept AddsTemporaryReal = requires(Q& q) { q.add(1.5); };
template <class Q>
concept AddsConstInt = requires(Q& q, const int32_t& v) { q.add(v); };

static_assert(AddsIntVariable<dbQuery> && AddsRealVariable<dbQuery> && AddsText<dbQuery>);
static_assert(!AddsTemporaryInt<dbQuery> && !AddsComputedInt<dbQuery>);
static_assert(!AddsTemporaryInt4<dbQuery> && !AddsTemporaryReal<dbQuery>);
static_assert(!AddsConstInt<dbQuery>);
static_assert(AddsRealVariable<dbQueryFragment> && AddsText<dbQueryFragment>);
static_assert(!AddsTemporaryInt<dbQueryFragment> && !AddsTemporaryReal<dbQueryFragment>);

namespace {

using E = dbQueryElement;

// One expected element: expression text is compared by its characters, parameters by the
// bound address.
struct Elem {
    int type;
    const void* value;
};

Elem text(const char* t) { return {E::qExpression, t}; }

::testing::AssertionResult chainIs(const dbQueryElement* first, dbQueryElement** tail,
                                   std::initializer_list<Elem> expected) {
    dbQueryElement* const* link = nullptr;
    const dbQueryElement* e = first;
    size_t i = 0;
    for (const Elem& want : expected) {
        if (e == nullptr) return ::testing::AssertionFailure() << "chain ends at " << i;
        if (e->type != want.type) {
            return ::testing::AssertionFailure()
                   << "element " << i << ": type " << int(e->type) << ", want " << want.type;
        }
        bool same = want.type == E::qExpression
                        ? std::strcmp(static_cast<const char*>(e->value),
                                      static_cast<const char*>(want.value)) == 0
                        : e->value == want.value;
        if (!same) return ::testing::AssertionFailure() << "element " << i << ": wrong value";
        link = &e->next;
        e = e->next;
        i++;
    }
    if (e != nullptr) return ::testing::AssertionFailure() << "chain longer than " << i;
    if (link != nullptr && tail != link) {
        return ::testing::AssertionFailure() << "tail is not the last element's link";
    }
    return ::testing::AssertionSuccess();
}

// Installs a destroy hook that counts its calls, and puts the previous hook back.
struct CountingHook {
    static inline int calls = 0;
    dbCompiledQuery::DestroyHook previous;
    CountingHook() {
        calls = 0;
        previous = dbCompiledQuery::setDestroyHook([](dbCompiledQuery&) { calls++; });
    }
    ~CountingHook() { dbCompiledQuery::setDestroyHook(previous); }
};

// Makes a query look compiled for a table (no compiler exists to do it for real).
void markCompiled(dbCompiledQuery& q, void* node, dbTableDescriptor* table) {
    q.tree = static_cast<dbExprNode*>(node);
    q.table = table;
    q.startFrom = dbCompiledQuery::startFromFirst;
}

}  // namespace

// ---- building ------------------------------------------------------------------------------

TEST(QueryBuilding, TextsAndValuesAlternate) {
    char code[] = "4710001";
    int32_t year = 2010;

    {   // text, value, text: the third text is expression text again
        dbQuery q;
        q.add("barcode=").add(code).add("and transDate.year=").add(year).add("and x=");
        EXPECT_TRUE(chainIs(q.elements, q.tail,
                            {text("barcode="), {E::qVarString, code},
                             text("and transDate.year="), {E::qVarInt4, &year},
                             text("and x=")}));
        EXPECT_TRUE(q.operandFlag);
        q.add(code);  // after expression text again: a value
        EXPECT_FALSE(q.operandFlag);
    }
    {   // constructed with text: the next text is a value
        dbQuery q("name=");
        q.add(code);
        EXPECT_TRUE(chainIs(q.elements, q.tail, {text("name="), {E::qVarString, code}}));
    }
    {   // a typed parameter first: the text after it is expression text
        dbQuery q;
        q.add(year).add("=id");
        EXPECT_TRUE(chainIs(q.elements, q.tail, {{E::qVarInt4, &year}, text("=id")}));
    }
    {   // setText replaces the whole chain and leaves the next text a value
        dbQuery q("a=");
        q.add(code).add("and b=").setText("c=").add(code);
        EXPECT_TRUE(chainIs(q.elements, q.tail, {text("c="), {E::qVarString, code}}));
    }
}

TEST(QueryBuilding, Fragments) {
    double from = 40000.0, to = 40001.0;
    int32_t n = 3;

    {   // setPath clears the flag: the next text is expression text; a fragment added to a
        // query is enclosed in parentheses and the text after ")" is expression text
        dbQueryFragment f;
        f.setPath(dbFieldPath("transDate", "stamp")).add("between").add(from).add("and").add(to);
        EXPECT_TRUE(chainIs(f.first, f.tail,
                            {text("transDate"), text("."), text("stamp"), text("between"),
                             {E::qVarReal8, &from}, text("and"), {E::qVarReal8, &to}}));
        dbQuery q("cancel=");
        q = f;  // resets the query first
        q.add("and cancel=false");
        EXPECT_TRUE(chainIs(q.elements, q.tail,
                            {text("("), text("transDate"), text("."), text("stamp"),
                             text("between"), {E::qVarReal8, &from}, text("and"),
                             {E::qVarReal8, &to}, text(")"), text("and cancel=false")}));
        EXPECT_TRUE(f.isEmpty());
        EXPECT_EQ(f.tail, &f.first);
    }
    {   // addFragment on an empty query; the flag is false although ")" is text
        dbQueryFragment f;
        f.setPath(dbFieldPath("qty")).add(">=").add(n);
        dbQuery q;
        q.addFragment(f);
        EXPECT_TRUE(chainIs(q.elements, q.tail,
                            {text("("), text("qty"), text(">="), {E::qVarInt4, &n}, text(")")}));
        EXPECT_FALSE(q.operandFlag);
    }
    {   // setPath starts the fragment anew
        dbQueryFragment f;
        f.add("junk").add("more");
        f.setPath(dbFieldPath("d", "stamp")).add("desc");
        EXPECT_TRUE(chainIs(f.first, f.tail, {text("d"), text("."), text("stamp"), text("desc")}));
    }
    {   // an empty temporary fragment: the query keeps its own tail, so appending later
        // neither loses elements nor writes into the dead fragment
        dbQuery q;
        q.add(dbQueryFragment()).add("x=").add(n);
        EXPECT_TRUE(chainIs(q.elements, q.tail,
                            {text("("), text(")"), text("x="), {E::qVarInt4, &n}}));
    }
    {   // moving a fragment moves its chain; an empty one keeps a valid tail
        dbQueryFragment a;
        a.setPath(dbFieldPath("p"));
        dbQueryFragment b(std::move(a));
        b.add("=").add(n);
        EXPECT_TRUE(a.isEmpty());
        EXPECT_TRUE(chainIs(b.first, b.tail, {text("p"), text("="), {E::qVarInt4, &n}}));
        dbQueryFragment c(std::move(a));
        c.add("q");
        EXPECT_TRUE(chainIs(c.first, c.tail, {text("q")}));
        a = std::move(c);
        EXPECT_TRUE(chainIs(a.first, a.tail, {text("q")}));
    }   // fragments never added give their elements back (the sanitizer build checks leaks)
}

// ---- the compiled form -------------------------------------------------------------------

TEST(QueryCompiledForm, ResetDropsItThroughTheHook) {
    CountingHook hook;
    int node = 0;
    auto* tableA = reinterpret_cast<dbTableDescriptor*>(0x1000);
    auto* tableB = reinterpret_cast<dbTableDescriptor*>(0x2000);
    char value[] = "v";

    dbQuery q("a=");
    q.add(value);
    q.reset();
    EXPECT_EQ(CountingHook::calls, 0) << "nothing compiled, nothing to free";

    q.setText("a=");
    markCompiled(q, &node, tableA);
    EXPECT_FALSE(q.needsCompile(tableA));
    EXPECT_TRUE(q.needsCompile(tableB)) << "a cursor over another table compiles again";

    q.setText("b=").add(value);
    EXPECT_EQ(CountingHook::calls, 1);
    EXPECT_FALSE(q.compiled());
    EXPECT_EQ(q.table, nullptr);
    EXPECT_EQ(q.startFrom, dbCompiledQuery::startFromAny);
    EXPECT_TRUE(q.needsCompile(tableA));
    EXPECT_TRUE(chainIs(q.elements, q.tail, {text("b="), {E::qVarString, value}}));

    markCompiled(q, &node, tableA);
    q = dbQueryFragment();
    EXPECT_EQ(CountingHook::calls, 2) << "assigning a fragment resets too";

    {
        dbQuery scoped("c");
        markCompiled(scoped, &node, tableB);
    }
    EXPECT_EQ(CountingHook::calls, 3) << "the destructor drops the compiled form";
}

TEST(QueryElementAllocator, ResetRecyclesTheWholeChain) {
    int32_t v = 0;
    std::set<const void*> first, second;
    {
        dbQuery q("a=");
        q.add(v).add("and b=").add(v);
        for (auto* e = q.elements; e; e = e->next) first.insert(e);
    }
    dbQuery q("x");
    q.add(v).add("y").add(v);
    for (auto* e = q.elements; e; e = e->next) second.insert(e);
    EXPECT_EQ(first.size(), 4u);
    EXPECT_EQ(first, second) << "elements of a destroyed query are reused";
}

// ---- symbol table ------------------------------------------------------------------------

TEST(SymbolTable, Interning) {
    {   // the same text twice: the first tag both times, and the same address
        static const char kept[] = "qsymTwice";
        const char* a = kept;
        EXPECT_EQ(dbSymbolTable::addSymbol(a, 7), 7);
        EXPECT_EQ(a, kept) << "without copy the caller's text is the entry's";
        char buf[] = "qsymTwice";
        const char* b = buf;
        EXPECT_EQ(dbSymbolTable::addSymbol(b, 0, true), 7);
        EXPECT_EQ(b, kept);
    }
    {   // copy: the entry owns its text, independent of the caller's buffer
        char buf[] = "qsymCopied";
        const char* a = buf;
        dbSymbolTable::addSymbol(a, 0, true);
        EXPECT_NE(a, buf);
        EXPECT_STREQ(a, "qsymCopied");
        std::memcpy(buf, "qsymXopied", sizeof buf);
        EXPECT_STREQ(a, "qsymCopied");
        char again[] = "qsymCopied";
        const char* b = again;
        dbSymbolTable::addSymbol(b, 3, true);
        EXPECT_EQ(b, a);
    }
    {   // "Aa" and "BB" hash alike: equal hashes with different texts are different names
        char aa[] = "qsymAa", bb[] = "qsymBB";
        const char* a = aa;
        const char* b = bb;
        EXPECT_EQ(dbSymbolTable::addSymbol(a, 11, true), 11);
        EXPECT_EQ(dbSymbolTable::addSymbol(b, 12, true), 12);
        EXPECT_NE(a, b);
        EXPECT_STREQ(b, "qsymBB");
    }
}

TEST(SymbolTable, NameInternedBeforeKeywordsStaysPlain) {
    // A field named like a keyword, interned by its descriptor before any compiler exists.
    const char* field = "qsymFromField";
    EXPECT_EQ(dbSymbolTable::addSymbol(field, 0), 0);

    static const dbKeyword keywords[] = {{"qsymFromField", tknFrom}, {"qsymStartKw", tknStart}};
    dbSymbolTable::registerKeywords(keywords, 2);

    char scanned1[] = "qsymFromField", scanned2[] = "qsymStartKw";
    const char* s1 = scanned1;
    const char* s2 = scanned2;
    EXPECT_EQ(dbSymbolTable::addSymbol(s1, 0, true), tknIdent);
    EXPECT_EQ(s1, field);
    EXPECT_EQ(dbSymbolTable::addSymbol(s2, 0, true), tknStart);
    EXPECT_EQ(s2, keywords[1].name);
}

TEST(SymbolTable, QueryKeywordsAreCaseSensitive) {
    dbSymbolTable::registerQueryKeywords();
    dbSymbolTable::registerQueryKeywords();  // once per process
    char lower[] = "between", upper[] = "BETWEEN";
    const char* l = lower;
    const char* u = upper;
    EXPECT_EQ(dbSymbolTable::addSymbol(l, 0, true), tknBetween);
    EXPECT_EQ(dbSymbolTable::addSymbol(u, 0, true), tknIdent);
}

TEST(SymbolTable, ConcurrentInterningAgrees) {
    constexpr int threads = 4, names = 300;
    std::vector<std::vector<const char*>> got(threads, std::vector<const char*>(names));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
        workers.emplace_back([&got, t] {
            for (int i = 0; i < names; i++) {
                std::string name = "qsymThread" + std::to_string(i);
                const char* p = name.c_str();
                dbSymbolTable::addSymbol(p, 0, true);
                got[t][i] = p;
            }
        });
    }
    for (auto& w : workers) w.join();
    for (int i = 0; i < names; i++) {
        for (int t = 1; t < threads; t++) ASSERT_EQ(got[t][i], got[0][i]) << "name " << i;
    }
}
