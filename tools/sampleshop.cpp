// The sample shop's generator (tools layer): master data, the calendar of the history, and
// the documents of each day with the running stock, cost, points and drawer they move. See
// sampleshop.h for what the generator promises.
#include "sampleshop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "datetime.h"
#include "model.h"

namespace sampleshop {

// --- random numbers ---

// xoshiro256** seeded through splitmix64: fast, and the same numbers on every platform.
class Random {
  public:
    // Each of the four state words takes the next splitmix output, and splitmix advances this
    // local copy of seed each time, so the four words come out different from one another.
    explicit Random(uint64_t seed) {
        for (uint64_t& word : state) word = splitmix(seed);
    }

    uint64_t next() {
        // The result is taken from state[1] before the state is mixed, so the first call already
        // depends on the seed.
        const uint64_t result = rotl(state[1] * 5, 7) * 9;
        const uint64_t t = state[1] << 17;
        state[2] ^= state[0];
        state[3] ^= state[1];
        state[1] ^= state[2];
        state[0] ^= state[3];
        state[2] ^= t;
        state[3] = rotl(state[3], 45);
        return result;
    }
    // 0 .. n-1 (n > 0); the bias of the multiply is far below anything a shop would show.
    uint32_t below(uint32_t n) { return uint32_t(((next() >> 32) * uint64_t(n)) >> 32); }
    // Both ends are included: between(1, 3) calls below(3), which gives 0 to 2, so the result is 1
    // to 3. It needs high >= low.
    int between(int low, int high) { return low + int(below(uint32_t(high - low + 1))); }
    // The top 53 bits are scaled by 2^-53, so the value lies in [0, 1) and never reaches 1. This
    // makes chance(0) always false and chance(1) always true.
    double unit() { return double(next() >> 11) * 0x1.0p-53; }
    double uniform(double low, double high) { return low + (high - low) * unit(); }
    bool chance(double p) { return unit() < p; }
    template <class T>
    const T& pick(const std::vector<T>& items) {
        // The vector must not be empty. Each element is equally likely.
        return items[below(uint32_t(items.size()))];
    }

    // x is advanced in place, so calling this repeatedly on one variable gives a sequence. It is
    // static so that streamSeed can use it without building a Random.
    static uint64_t splitmix(uint64_t& x) {
        uint64_t z = (x += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

  private:
    // Only called with k = 7 and 45, so the shift by 64 - k stays within 1..63.
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t state[4];
};

namespace {

// One stream of numbers per purpose and day, so that a change in one part of the history
// (the master data, one day) leaves the numbers of the others as they were.
uint64_t streamSeed(uint64_t seed, uint64_t purpose, uint64_t n = 0) {
    // The purpose and the day number are each multiplied by their own constant before the xor, and
    // one splitmix step then mixes the result. Day 3 of dayStream therefore gets a seed unrelated
    // to day 4's.
    uint64_t x = seed ^ (purpose * 0xD1B54A32D192ED03ull) ^ (n * 0x8CB92BA72F3D8DD7ull);
    return Random::splitmix(x);
}
// These values must stay fixed: changing one changes every number drawn from that stream.
enum Purpose : uint64_t { masterStream = 1, dayStream = 2, orderStream = 3 };

std::vector<std::string> split(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    // The condition is start <= size rather than <, so the piece after the last bar is kept. Empty
    // pieces are kept too: "a||b" gives a, "", b, and an empty text gives one empty string.
    while (start <= text.size()) {
        size_t end = text.find('|', start);
        if (end == std::string_view::npos) end = text.size();
        out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string digits(uint64_t value, int width) {
    char text[32];
    // Zero-padded to at least width digits, and never cut: digits(42, 4) is "0042", digits(12345,
    // 4) is "12345".
    std::snprintf(text, sizeof text, "%0*llu", width, (unsigned long long)value);
    return text;
}

// Rounds in double, then narrows to float. nearbyint follows the current rounding mode, so in the
// default mode an exact half goes to the even cent: 0.125 becomes 12.5 cents, then 12, then 0.12.
float round2(double v) { return float(std::nearbyint(v * 100.0) / 100.0); }
float roundTo(double v, double step) { return float(std::nearbyint(v / step) * step); }

// A list price with percent off as the sale screen's discount box prices a line, keep being
// 100 less the percent: up to 100.00 (10000 whole cents, the cents cut) to the cent, the
// thousandths cut and the cent rounded half up on them; a dearer price to ten cents, a last
// cent of 5 to 9 up, 0 to 4 down.
float discountedPrice(double listPrice, int keep) {
    const double price = listPrice * keep * 0.01;
    // The cents are truncated, not rounded, before the 10000 test. So a price of exactly 100.00
    // takes the thousandths path below.
    const auto cents = int64_t(std::trunc(price * 100));
    // Worked in whole cents: 1173.25 is 117325 cents; the last digit is 5, so it becomes 117330,
    // or 1173.30. 117324 cents becomes 117320.
    if (cents > 10000) return float(double(cents - cents % 10 + (cents % 10 >= 5 ? 10 : 0)) * 0.01);
    const double whole = std::trunc(price);
    const int thousandths = int((price - whole) * 1000);
    // The integer division (thousandths + 5) / 10 rounds the third decimal half up: 345
    // thousandths gives 35 cents, 344 gives 34. 995 gives 100, which carries into the next whole
    // dollar.
    return float(whole + double((thousandths + 5) / 10) / 100);
}

// What sale lines are worth: each real4 quantity times its real4 price, added up in double in
// the lines' order, as the program books a sale into the drawer and the points.
double linesWorth(const std::vector<SaleLine>& lines) {
    double worth = 0;
    // The float operands widen to double and are added in the lines' order. Floating addition
    // depends on order, and sale.total, the drawer and the marks all take this same sum.
    for (const SaleLine& line : lines) worth += double(line.quantity) * line.price;
    return worth;
}

// A shelf price: whole dollars, ending in 0 or 5 from 50 up.
float shelfPrice(double v) {
    // Under 50 it rounds up to the next dollar (37.2 becomes 38). From 50 it rounds up to the next
    // multiple of 5 (61 becomes 65, 50 stays 50, 49.5 becomes 50).
    if (v < 50) return float(std::ceil(v));
    return float(std::ceil(v / 5.0) * 5.0);
}

// --- what the shop sells ---

struct CategoryPlan {
    const char* name;
    // The prefix of the category's product codes.
    const char* initString;
    // Relative weight out of the table's total (95), so a weight of 9 gets about 9 of every 95
    // products.
    int weight;  // share of the product range
    // Both lists are '|'-separated, and a product takes one uniform pick from each.
    const char* items;
    const char* sizes;
    double lowCost, highCost;  // purchase price range
    const char* unit;
};

// The order of these 32 entries is the product-category index. Reordering them changes every
// product's category, code and draws for a given seed.
constexpr CategoryPlan categoryPlans[] = {
    {"飲料", "DR", 9, "綠茶|烏龍茶|紅茶|奶茶|豆漿|運動飲料|礦泉水|汽水|果汁|咖啡飲料",
     "300毫升|500毫升|600毫升|1250毫升|2公升", 8, 40, "瓶"},
    {"零食", "SN", 8, "洋芋片|玉米片|海苔|豆干|花生|瓜子|魷魚絲|牛肉乾", "30克|60克|100克|200克",
     10, 120, "包"},
    {"餅乾", "BI", 6, "蘇打餅乾|巧克力餅乾|夾心酥|蛋捲|威化餅|奶酥", "6入|12入|150克|300克", 15,
     150, "盒"},
    {"泡麵", "NO", 4, "牛肉麵|排骨雞麵|肉燥麵|鮮蝦麵|炸醬麵|拉麵", "單包|5入|碗裝|杯裝", 8, 90,
     "包"},
    {"米糧", "RI", 2, "白米|糙米|胚芽米|燕麥片|麵粉|冬粉", "1公斤|2公斤|3公斤|5公斤", 25, 400,
     "包"},
    {"調味料", "SE", 4, "醬油|烏醋|白醋|鹽|糖|胡椒粉|味精|沙茶醬|辣椒醬",
     "300克|500毫升|1公升|小瓶", 15, 150, "瓶"},
    {"罐頭", "CA", 3, "鮪魚罐|肉醬罐|玉米粒|花瓜|麵筋|八寶粥|水果罐頭", "170克|3入|6入", 15, 180,
     "罐"},
    {"冷凍食品", "FR", 4, "水餃|餛飩|湯圓|包子|炒飯|雞塊|薯條", "300克|600克|1公斤|20入", 35, 250,
     "包"},
    {"乳製品", "MI", 4, "鮮奶|優酪乳|優格|起司片|奶油|保久乳", "200毫升|936毫升|1858毫升|4入", 12,
     180, "瓶"},
    {"麵包", "BR", 3, "吐司|菠蘿麵包|紅豆麵包|肉鬆麵包|全麥吐司|蛋糕", "單個|4入|半條|一條", 12, 90,
     "個"},
    {"糖果", "CD", 4, "口香糖|喉糖|軟糖|牛奶糖|巧克力|棒棒糖", "小盒|大包|條裝|罐裝", 5, 150, "包"},
    {"酒類", "WI", 3, "啤酒|紹興酒|米酒|高粱酒|紅酒|梅酒", "330毫升|600毫升|6入|750毫升", 25, 900,
     "瓶"},
    {"日用品", "DA", 4, "衛生紙|廚房紙巾|垃圾袋|保鮮膜|鋁箔紙|牙籤", "大包|12捲|中型|小型", 20, 250,
     "包"},
    {"清潔用品", "CL", 4, "洗衣精|洗碗精|漂白水|地板清潔劑|浴廁清潔劑|菜瓜布",
     "500毫升|1公升|2公斤|補充包", 25, 350, "瓶"},
    {"個人護理", "PC", 5, "洗髮精|沐浴乳|牙膏|牙刷|洗面乳|刮鬍刀|衛生棉",
     "400毫升|700毫升|2入|旅行組", 30, 400, "瓶"},
    {"文具", "ST", 3, "原子筆|立可帶|筆記本|膠水|剪刀|信封|膠帶", "單支|3入|A5|大號", 8, 120, "支"},
    {"電池", "BA", 1, "三號電池|四號電池|九伏電池|鈕扣電池", "2入|4入|8入|單顆", 20, 300, "組"},
    {"五金", "HW", 2, "燈泡|延長線|螺絲起子|鐵鎚|插座|膠布", "單個|三孔|六尺|小型", 30, 600, "個"},
    {"廚房用品", "KI", 3, "免洗碗|免洗筷|紙杯|吸管|鍋鏟|砧板", "50入|100入|大型|中型", 15, 350,
     "包"},
    {"寵物用品", "PE", 2, "狗飼料|貓飼料|貓砂|寵物零食|寵物罐頭", "1公斤|3公斤|80克|10公升", 25,
     700, "包"},
    {"嬰兒用品", "BB", 2, "尿布|濕紙巾|奶粉|奶瓶|嬰兒洗髮精", "S號|M號|L號|80抽|900克", 60, 1200,
     "包"},
    {"茶葉", "TE", 2, "烏龍茶葉|綠茶包|紅茶包|花茶|普洱茶", "150克|25入|50入|300克", 40, 800, "盒"},
    {"咖啡", "CO", 2, "即溶咖啡|咖啡豆|三合一咖啡|濾掛咖啡|拿鐵", "10入|30入|250克|454克", 40, 600,
     "盒"},
    {"冰品", "IC", 2, "冰淇淋|雪糕|冰棒|紅豆冰|芋頭冰", "單支|4入|桶裝|杯裝", 10, 200, "支"},
    {"水果", "FT", 1, "蘋果|香蕉|橘子|芭樂|鳳梨|葡萄", "1斤|單顆|一串|一盒", 15, 200, "斤"},
    {"蔬菜", "VG", 1, "高麗菜|青江菜|番茄|洋蔥|馬鈴薯|紅蘿蔔", "1斤|單顆|一把|一袋", 10, 90, "斤"},
    {"蛋類", "EG", 1, "雞蛋|鹹鴨蛋|皮蛋|鐵蛋", "10入|6入|4入|盒裝", 20, 120, "盒"},
    {"豆製品", "TF", 1, "豆腐|豆干|豆皮|油豆腐", "盒裝|300克|小包|4入", 10, 60, "盒"},
    {"乾貨", "DG", 2, "香菇|木耳|蝦米|紫菜|冬菜|紅棗", "50克|100克|300克|罐裝", 30, 500, "包"},
    {"油品", "OI", 1, "沙拉油|橄欖油|麻油|葵花油|苦茶油", "600毫升|1公升|2公升|3公升", 50, 700,
     "瓶"},
    {"香菸", "CI", 1, "香菸|雪茄|菸草", "單包|一條", 60, 1300, "包"},
    {"報紙雜誌", "NP", 1, "日報|晚報|週刊|月刊", "單份|當期", 10, 150, "份"},
};

// A product's unit field is an index into this list, so the order matters.
constexpr const char* unitNames = "個|瓶|罐|包|盒|袋|條|箱|斤|支|組|份";
constexpr const char* brandNames =
    "統一|味全|光泉|義美|黑松|維力|金車|愛之味|桂格|聯華|新東陽|泰山|台糖|大同|家樂|白蘭|花王|舒潔|"
    "獅王|黑人|好自在|佳格|福壽|龜甲萬|萬家香|金蘭|可果美|津津|老協珍|台酒";
constexpr const char* flavourNames = "原味|微糖|無糖|辣味|海苔|蒜味|檸檬|草莓|巧克力|家庭號";
constexpr const char* descriptions = "產地: 台灣|進口|季節限定|新品|有機|特價品";
constexpr const char* productRemarks = "冷藏|易碎|勿重壓|限量";
constexpr const char* surnames = "陳|林|黃|張|李|王|吳|劉|蔡|楊|許|鄭|謝|郭|洪|曾|邱|廖|賴|周";
constexpr const char* givenNames =
    "志明|淑芬|家豪|雅婷|俊傑|美玲|建宏|怡君|冠宇|佩珊|宗翰|欣怡|承恩|詩涵|柏翰|靜宜|文雄|麗華|"
    "國華|秀英";
// Districts and roads are drawn for both customers' and employees' addresses.
constexpr const char* districts =
    "大安區|信義區|中山區|松山區|士林區|北投區|內湖區|文山區|萬華區|中正區";
constexpr const char* roads =
    "忠孝東路|仁愛路|信義路|和平東路|民生東路|南京東路|復興南路|羅斯福路|"
    "承德路|中山北路";
constexpr const char* supplierStems = "大成|新光|永豐|福記|長興|金益|榮昌|協和|萬泰|全興|裕隆|德昌";
constexpr const char* supplierKinds = "食品股份有限公司|企業有限公司|貿易行|實業股份有限公司";
// Drawn for 1.5% of sales.
constexpr const char* saleRemarks = "電話訂購|熟客|外送|補單|發票統編";
constexpr const char* smallExpenses = "文具|清潔用品|修理費|垃圾袋|影印|停車費|茶水";

// Sales by hour of the day, 08:00 to 22:59: a morning, a lunch and an evening peak.
constexpr double hourWeights[24] = {0,   0,   0,   0,   0,   0,   0,   0,   0.5, 0.7, 0.8, 1.0,
                                    1.5, 1.2, 0.8, 0.8, 0.9, 1.3, 1.6, 1.5, 1.2, 0.9, 0.5, 0};

// Index 0 is unused. Saturday weighs 1.3, Sunday 1.2, Friday 1.1.
double weekdayWeight(int dayOfWeek) {  // 1 = Sunday .. 7 = Saturday
    static const double weights[8] = {0, 1.2, 1.0, 1.0, 1.0, 1.0, 1.1, 1.3};
    return weights[dayOfWeek];
}
// Index 0 is unused; months run from 1 to 12.
double monthWeight(int month) {  // the new-year months and the summer sell more
    static const double weights[13] = {0,    1.15, 1.15, 0.95, 0.95, 1.0, 1.0,
                                       1.05, 1.05, 0.95, 0.95, 1.0,  1.15};
    return weights[month];
}

// The 9 digits of the i-th code of the shop's barcode range: a bijection of 0..10^9-1, so
// codes never repeat and the codes past the products are codes no product has.
uint64_t codeNumber(uint64_t i, uint64_t seed) {
    constexpr uint64_t modulus = 1000000000ull;
    // Multiplying by a number prime to the modulus and adding a fixed offset is invertible mod
    // 10^9, so distinct i below 10^9 give distinct codes. The product i * 3^18 fits in 64 bits for
    // i up to about 4.7e10.
    return (i * 387420489ull + seed % modulus) % modulus;  // 3^18 is prime to 10^9
}

// Combines the date part with a time of day; seconds default to 0.
Stamp at(Stamp day, int hour, int minute, int second = 0) {
    return dbCombineDateTime(day, dbEncodeTime(hour, minute, second, 0));
}

// Index of the first cumulative weight above x (x below the last one).
uint32_t pickWeighted(const std::vector<double>& cumulative, double x) {
    // upper_bound finds the first element strictly above x. With {1, 3, 6} and x = 3 it returns
    // index 2. Callers pass unit() * back(), which is below back(), so the index is always in
    // range.
    return uint32_t(std::upper_bound(cumulative.begin(), cumulative.end(), x) - cumulative.begin());
}

}  // namespace

std::string ean13(std::string_view twelveDigits) {
    int sum = 0;
    // Digits are weighted 1, 3, 1, 3, … from the first. At least 12 digits are needed, and any
    // extra digits are ignored.
    for (size_t i = 0; i < 12; i++) sum += (twelveDigits[i] - '0') * (i % 2 == 0 ? 1 : 3);
    std::string code(twelveDigits.substr(0, 12));
    // The check digit brings the sum to a multiple of 10: a sum of 87 gives 3, a sum of 90 gives
    // 0.
    code.push_back(char('0' + (10 - sum % 10) % 10));
    return code;
}

// Only "small", "typical" and "busy" are known; any other name gives nullopt.
std::optional<ShopSize> shopSizeNamed(std::string_view name) {
    ShopSize s;
    s.name = std::string(name);
    if (name == "small") {
        s.products = 20000;
        s.sales = 100000;
        s.customers = 2000;
        s.employees = 6;
        s.suppliers = 40;
        s.firstYear = 2024;
        s.years = 2;
        s.meanLines = 4.0;
    } else if (name == "typical") {
        s.products = 20000;
        s.sales = 1100000;
        s.customers = 5000;
        s.employees = 10;
        s.suppliers = 60;
        s.firstYear = 2016;
        s.years = 10;
        s.meanLines = 4.0;
    } else if (name == "busy") {
        s.products = 50000;
        s.sales = 3650000;
        s.customers = 20000;
        s.employees = 25;
        s.suppliers = 150;
        s.firstYear = 2016;
        s.years = 10;
        s.meanLines = 4.93;
    } else {
        return std::nullopt;
    }
    return s;
}

ShopSize reducedShopSize(uint32_t products, uint32_t sales) {
    ShopSize s;
    s.name = "reduced";
    s.products = products;
    s.sales = sales;
    // At least 20 customers: 100 products gives 20, 5000 products gives 500.
    s.customers = std::max<uint32_t>(20, products / 10);
    s.employees = 4;
    s.suppliers = 8;
    s.firstYear = 2025;
    s.years = 1;
    s.meanLines = 4.0;
    return s;
}

// The master data comes first. The calendar draws no random numbers, and each day draws from its
// own stream, so the days are unaffected by how many master draws there were.
SampleShop::SampleShop(const ShopSize& size, uint64_t seed) : shopSize(size), shopSeed(seed) {
    makeMasterData();
    makeCalendar();
}

void SampleShop::makeMasterData() {
    // Every master-data draw comes from this one stream in a fixed order, so adding a draw
    // anywhere shifts all later suppliers, products, customers and employees.
    Random random(streamSeed(shopSeed, masterStream));
    shopName = "好鄰居雜貨店";
    const int year = shopSize.firstYear;
    saleId = firstDocumentNumber(year, firstSaleNumber);
    purchaseId = firstDocumentNumber(year, firstPurchaseOrderNumber);
    deliveryId = firstDocumentNumber(year, firstDeliveryNumber);
    quotationId = firstDocumentNumber(year, firstQuotationNumber);

    units = split(unitNames);
    const std::vector<std::string> brands = split(brandNames);
    const std::vector<std::string> flavours = split(flavourNames);
    const std::vector<std::string> descriptionTexts = split(descriptions);
    const std::vector<std::string> remarkTexts = split(productRemarks);

    saleCategories = {{"現金", "現金", true, 0},
                      {"信用卡", "信用卡", false, 0},
                      {"悠遊卡", "電子票證", false, 0},
                      {"轉帳", "銀行轉帳", false, 0}};
    purchaseCategories = {{"現金", "現金", true, 0}, {"應付", "支票", false, 0}};
    deliveryCategories = {{"現金", "現金", true, 0}};
    deliveryPeriods = {"預設", "上午", "下午", "晚上"};
    expenseCategories = {"租金", "水電", "薪金", "雜項", "運費"};

    // Suppliers first: products name the one that restocks them.
    supplierCategories = {{"食品", "F", 1}, {"飲料", "D", 1}, {"日用品", "H", 1}};
    const std::vector<std::string> stems = split(supplierStems);
    const std::vector<std::string> kinds = split(supplierKinds);
    for (uint32_t i = 0; i < shopSize.suppliers; i++) {
        SupplierRow s;
        // Suppliers are dealt round-robin over the three categories: supplier i goes to category i
        // % 3.
        s.category = i % uint32_t(supplierCategories.size());
        SupplierCategoryRow& category = supplierCategories[s.category];
        // The code is the category's prefix plus its running count, padded to four digits.
        s.code = category.initString + digits(uint64_t(category.count++), 4);
        s.name = stems[i % stems.size()] + kinds[(i / stems.size()) % kinds.size()];
        // From the 49th supplier on, the stem and kind pairs repeat, so the index is appended.
        // "small" (40 suppliers) never needs it; "busy" (150) does.
        if (i >= stems.size() * kinds.size()) s.name += " " + std::to_string(i);
        s.address = "新北市五股區五權路" + std::to_string(random.between(1, 200)) + "號";
        s.person = random.pick(split(surnames)) + "先生";
        s.telephone = "02-" + digits(random.between(22000000, 29999999), 8);
        // The fax number is drawn only when the chance succeeds, so the number of draws per
        // supplier varies. It stays reproducible for a given seed.
        s.fax = random.chance(0.6) ? "02-" + digits(random.between(22000000, 29999999), 8) : "";
        s.email = random.chance(0.5) ? "order" + std::to_string(i) + "@supplier.example.tw" : "";
        s.purchaseCategory = random.chance(0.1) ? 0 : 1;
        suppliers.push_back(std::move(s));
    }

    // Products, spread over the categories by weight.
    int totalWeight = 0;
    for (const CategoryPlan& plan : categoryPlans) totalWeight += plan.weight;
    std::vector<std::vector<std::string>> items, sizes;
    for (const CategoryPlan& plan : categoryPlans) {
        productCategories.push_back({plan.name, plan.initString, 1});
        items.push_back(split(plan.items));
        sizes.push_back(split(plan.sizes));
    }
    products.reserve(shopSize.products);
    stock.reserve(shopSize.products);
    for (uint32_t i = 0; i < shopSize.products; i++) {
        ProductRow p;
        // w is uniform in 0..94, and the walk subtracts weights until w fits. For w = 10, the
        // first weight (9) leaves 1, which is below 8, so c = 1.
        int w = int(random.below(uint32_t(totalWeight)));
        uint32_t c = 0;
        while (w >= categoryPlans[c].weight) w -= categoryPlans[c++].weight;
        const CategoryPlan& plan = categoryPlans[c];
        ProductCategoryRow& category = productCategories[c];
        p.category = c;
        p.code = category.initString + digits(uint64_t(category.count++), 5);
        p.barcode = ean13("471" + digits(codeNumber(i, shopSeed), 9));
        const uint32_t brand = random.below(uint32_t(brands.size()));
        p.name = brands[brand] + " " + random.pick(items[c]) + " " + random.pick(sizes[c]);
        if (random.chance(0.3)) p.name += "(" + random.pick(flavours) + ")";
        if (random.chance(0.2)) p.description = random.pick(descriptionTexts);
        if (random.chance(0.05)) p.remark = random.pick(remarkTexts);
        p.unit = uint32_t(std::find(units.begin(), units.end(), plan.unit) - units.begin());
        // Log-uniform costs: many cheap products, a few dear ones.
        const double cost =
            std::exp(random.uniform(std::log(plan.lowCost), std::log(plan.highCost)));
        // Under 50 the cost goes to the half dollar (17.3 becomes 17.5); from 50 to the dollar
        // (123.6 becomes 124).
        p.purchasePrice = cost < 50 ? roundTo(cost, 0.5) : roundTo(cost, 1);
        // A 25% to 60% markup, then shelf-rounded.
        p.salePrice = shelfPrice(cost * random.uniform(1.25, 1.6));
        // The level prices round up, so on cheap items they can equal the list price. For a sale
        // price of 20, price1 is 19.4 rounded to 20, price2 is 19, and price3 is 18.4 rounded to
        // 19.
        p.price1 = shelfPrice(p.salePrice * 0.97);
        p.price2 = shelfPrice(p.salePrice * 0.95);
        p.price3 = shelfPrice(p.salePrice * 0.92);
        p.minPrice = random.chance(0.1) ? p.purchasePrice : noMinimumPrice;
        p.bound = float(random.between(2, 12));
        p.initStock = p.bound * float(random.between(2, 6));
        // Products costing over 300 reorder 3 to 12 units; the rest reorder multiples of 6 from 12
        // to 72.
        p.reorderQuantity =
            cost > 300 ? float(random.between(3, 12)) : float(6 * random.between(2, 12));
        if (random.chance(0.05)) {
            p.commission = random.chance(0.5) ? 0.02f : float(random.between(1, 5));
        }
        p.canSale = !random.chance(0.01);
        if (random.chance(0.12)) {
            // Shelf rounding can eat the saving: at a sale price of 20, three units cost 57,
            // rounded up to 60. At 100 the 3-break is 285, and the 12-break is 1056, rounded up to
            // 1060.
            p.breaks.push_back({3, shelfPrice(3 * p.salePrice * 0.95)});
            if (random.chance(0.5)) p.breaks.push_back({12, shelfPrice(12 * p.salePrice * 0.88)});
        }
        // One supplier per brand and category.
        p.supplier = uint32_t((uint64_t(brand) * 131 + c * 17) % shopSize.suppliers);
        // Stock starts at the initial quantity valued at the purchase price. The two remaining
        // fields start at -1.0.
        stock.push_back({double(p.initStock), double(p.purchasePrice), -1.0, -1.0});
        products.push_back(std::move(p));
    }

    // Popularity: a long tail over a shuffled product list; products not for sale never sell.
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < shopSize.products; i++) {
        if (products[i].canSale) order.push_back(i);
    }
    // A Fisher-Yates shuffle: position i - 1 swaps with a uniform position below i, so the
    // popularity rank is unrelated to the product index.
    for (size_t i = order.size(); i > 1; i--)
        std::swap(order[i - 1], order[random.below(uint32_t(i))]);
    double sum = 0;
    for (size_t rank = 0; rank < order.size(); rank++) {
        // Rank r weighs 1 / (r + 10)^0.95. Rank 0 gets about 0.112 and rank 90 about 0.0126, so
        // the top product sells roughly nine times as often as the 91st.
        sum += 1.0 / std::pow(double(rank) + 10.0, 0.95);
        popularity.push_back(sum);
        popularProduct.push_back(order[rank]);
    }

    // Customers: most are plain members; a few pay wholesale prices.
    customerCategories = {{"一般會員", "C", 1, noCategoryDiscount, membershipNeverExpires},
                          {"銀卡會員", "S", 1, 5, 365},
                          {"金卡會員", "G", 1, 10, 730},
                          {"批發客戶", "W", 1, noCategoryDiscount, membershipNeverExpires}};
    const std::vector<std::string> surnameList = split(surnames);
    const std::vector<std::string> givenList = split(givenNames);
    const std::vector<std::string> districtList = split(districts);
    const std::vector<std::string> roadList = split(roads);
    const Stamp firstDay = dbEncodeDate(shopSize.firstYear, 1, 1);
    const double historyDays = dbEncodeDate(shopSize.firstYear + shopSize.years, 1, 1) - firstDay;
    for (uint32_t i = 0; i < shopSize.customers; i++) {
        CustomerRow c;
        const double r = random.unit();
        // The categories split 70%, 15%, 8% and 7%, the last being the wholesale category.
        c.category = r < 0.70 ? 0 : r < 0.85 ? 1 : r < 0.93 ? 2 : 3;
        CustomerCategoryRow& category = customerCategories[c.category];
        c.code = category.initString + digits(uint64_t(category.count++), 5);
        c.name = random.pick(surnameList) + random.pick(givenList);
        c.address = "台北市" + random.pick(districtList) + random.pick(roadList) +
                    std::to_string(random.between(1, 5)) + "段" +
                    std::to_string(random.between(1, 300)) + "號";
        if (random.chance(0.4)) c.telephone = "02-" + digits(random.between(22000000, 29999999), 8);
        c.mobile = "09" + digits(random.between(10000000, 99999999), 8);
        if (random.chance(0.3)) c.email = "member" + std::to_string(i) + "@mail.example.tw";
        c.priceLevel = c.category == 3 ? int8_t(random.between(1, 3)) : int8_t(priceLevelList);
        c.expireDate = -1.0;
        if (category.expireDay != membershipNeverExpires) {
            // The membership expires at a whole day drawn inside the history, plus 365 or 730
            // days. Categories that never expire keep -1.0.
            c.expireDate =
                firstDay + std::floor(random.uniform(0, historyDays)) + category.expireDay;
        }
        customers.push_back(std::move(c));
    }
    marks.assign(customers.size(), 0.0);
    double cumulative = 0;
    for (uint32_t i = 0; i < shopSize.customers; i++) {
        // The weights follow customer index without a shuffle, so customer 0 buys most: 5^-0.8 ≈
        // 0.276 against 100^-0.8 ≈ 0.025 for customer 95.
        cumulative += 1.0 / std::pow(double(i) + 5.0, 0.8);
        customerWeights.push_back(cumulative);
    }

    // Employees: the owner with every right, then cashiers.
    for (uint32_t i = 0; i < std::max<uint32_t>(1, shopSize.employees); i++) {
        EmployeeRow e;
        e.id = int32_t(i + 1);
        e.password = "1234" + std::to_string(i + 1);
        e.barcode = "EMP" + digits(i + 1, 5);
        e.name = random.pick(surnameList) + random.pick(givenList);
        e.hkid = std::string(1, char('A' + random.below(26))) +
                 digits(random.between(100000000, 299999999), 9);
        e.telephone = "09" + digits(random.between(10000000, 99999999), 8);
        e.address = "台北市" + random.pick(districtList) + random.pick(roadList) +
                    std::to_string(random.between(1, 300)) + "號";
        if (i == 0) {
            // Every bit below each right's count is set: a count of 5 gives 0b11111.
            e.permission = (1 << menuRight::count) - 1;
            e.addPermission = (1 << addRight::count) - 1;
            e.updatePermission = (1 << updateRight::count) - 1;
            e.deletePermission = (1 << deleteRight::count) - 1;
            e.productCost = true;
        } else {
            // Cashiers get only the sale-side rights and no deletes.
            e.permission = menuRight::login | menuRight::sell | menuRight::salesRecords |
                           menuRight::customers | menuRight::cash | menuRight::salesBrief |
                           menuRight::returns;
            e.addPermission =
                addRight::salesRecords | addRight::customers | addRight::cash | addRight::returns;
            e.updatePermission = updateRight::customers | updateRight::returns;
            e.commission = int8_t(random.chance(0.3) ? 1 : 0);
        }
        employees.push_back(std::move(e));
    }

    reorders.assign(suppliers.size(), {});
    reordered.assign(products.size(), false);
}

void SampleShop::makeCalendar() {
    const Stamp first = dbEncodeDate(shopSize.firstYear, 1, 1);
    const Stamp end = dbEncodeDate(shopSize.firstYear + shopSize.years, 1, 1);
    std::vector<double> cumulative;
    double sum = 0;
    const double days = end - first;
    for (Stamp d = first; d < end; d += 1) {
        const zenkaTDateTime day(d);
        // The shop grows: the last year sells half as much again as the first.
        const double growth = 0.8 + 0.4 * (d - first) / days;
        sum += weekdayWeight(day.dayOfWeek()) * monthWeight(day.month()) * growth;
        cumulative.push_back(sum);
        dayStamps.push_back(d);
    }
    // Exact counts: the rounded cumulative shares, differenced.
    uint64_t before = 0;
    for (double c : cumulative) {
        // Rounding the cumulative share and then differencing makes the days sum exactly to
        // shopSize.sales, because the last share is sum / sum = 1. For example, shares 0.333,
        // 0.667 and 1.0 of 10 sales give 3, 7 and 10, so the days get 3, 4 and 3.
        const auto upTo = uint64_t(std::llround(c / sum * double(shopSize.sales)));
        dailySales.push_back(uint32_t(upTo - before));
        before = upTo;
    }
}

uint32_t SampleShop::pickProduct(Random& random) const {
    // A uniform point on the total popularity gives a rank, and the rank gives the product.
    return popularProduct[pickWeighted(popularity, random.unit() * popularity.back())];
}

// Received units re-average the cost the way the purchase window does.
void SampleShop::receive(uint32_t product, float quantity, float price) {
    ProductState& s = stock[product];
    const double q = quantity;
    // A zero quantity leaves the average untouched.
    if (q == 0) return;
    // It averages only onto positive stock that the new units don't bring to about zero; otherwise
    // the new price replaces the average. For example, 10 units at 20 plus 20 units at 23 give
    // (200 + 460) / 30 = 22.
    if (s.totalQuantity > 0 && std::fabs(s.totalQuantity + q) >= 0.01) {
        s.averagePrice = (s.averagePrice * s.totalQuantity + q * price) / (s.totalQuantity + q);
    } else {
        s.averagePrice = price;
    }
    s.totalQuantity += q;
}

bool SampleShop::nextDay(ShopDay& day) {
    if (nextDayIndex >= dayCount()) return false;
    // The index advances only on a day actually produced, so false is returned on every call after
    // the last day.
    const uint32_t d = nextDayIndex++;
    // Each day has its own stream. Its draws don't depend on earlier days' draw counts, although
    // its content depends on the running stock, drawer and pending lists.
    Random random(streamSeed(shopSeed, dayStream, d));
    day.index = d;
    day.date = dayStamps[d];
    // The caller may pass the same ShopDay every day, so every list is emptied first.
    day.sales.clear();
    day.purchases.clear();
    day.returns.clear();
    day.stockCorrections.clear();
    day.expenses.clear();
    day.cash.clear();

    if (d == 0) {
        // The opening float of 5000 enters the drawer once, on day 0.
        day.cash.push_back({0, at(day.date, 8, 0), 5000, "開店零用金"});
        drawer += 5000;
        totals.cashRecords++;
    }
    // The balances of the deliveries completed today, collected at the door.
    for (size_t i = 0; i < pendingCollections.size();) {
        if (pendingCollections[i].day != d) {
            i++;
            continue;
        }
        drawer += pendingCollections[i].amount;
        // Swap-remove: the order is not kept, and i is not advanced, so the element moved into
        // slot i is checked next.
        pendingCollections[i] = pendingCollections.back();
        pendingCollections.pop_back();
    }
    // Purchases come in the morning, before the sales, so goods received today can sell today.
    makePurchases(random, day);

    // The day's sale times, in order.
    std::vector<int> seconds(dailySales[d]);
    double hourSum = 0;
    for (double w : hourWeights) hourSum += w;
    for (int& s : seconds) {
        double x = random.unit() * hourSum;
        int hour = 0;
        while (x >= hourWeights[hour]) x -= hourWeights[hour++];
        s = hour * 3600 + int(random.below(3600));
    }
    // Sorted so the sales are made in time order, since each sale reads the stock and average cost
    // left by the previous one.
    std::sort(seconds.begin(), seconds.end());
    day.sales.reserve(seconds.size());
    for (int s : seconds) makeSale(random, day, at(day.date, s / 3600, s / 60 % 60, s % 60));

    // Returns that fall due today.
    for (size_t i = 0; i < pendingReturns.size();) {
        if (pendingReturns[i].day != d) {
            i++;
            continue;
        }
        ReturnRow row = std::move(pendingReturns[i].row);
        const int32_t customer = pendingReturns[i].customer;
        pendingReturns[i] = std::move(pendingReturns.back());
        pendingReturns.pop_back();
        row.date = at(day.date, random.between(12, 20), random.between(0, 59));
        double total = 0;
        for (const SaleLine& line : row.lines) {
            ProductState& st = stock[line.product];
            const double q = line.quantity;
            // Unlike receive, this also averages onto negative stock. It falls back to the line's
            // cost only when the result would be near zero. For example, 4 units at 10 plus 2
            // returned at cost 13 give (40 + 26) / 6 = 11.
            st.averagePrice =
                std::fabs(st.totalQuantity + q) < 0.01
                    ? line.cost
                    : (st.totalQuantity * st.averagePrice + line.cost * q) / (st.totalQuantity + q);
            st.totalQuantity += q;
            total += q * line.price;
        }
        // The refund comes out of the drawer whatever the original sale's payment category was.
        drawer -= total;
        if (customer >= 0) marks[uint32_t(customer)] -= total;
        totals.returns++;
        totals.returnLines += row.lines.size();
        day.returns.push_back(std::move(row));
    }
    // Swap-remove scrambles the pending list, so the day's returns are put back in the order of
    // their sales.
    std::sort(day.returns.begin(), day.returns.end(),
              [](const ReturnRow& a, const ReturnRow& b) { return a.sale < b.sale; });

    makeStockCorrections(random, day);
    makeExpenses(random, day);
    // Cash runs last so it sees the drawer after every other document of the day.
    makeCash(random, day);
    return true;
}

void SampleShop::makeSale(Random& random, ShopDay& day, Stamp when) {
    SaleRow sale;
    // The index counts every sale, cancelled ones included; returns refer to sales by it.
    sale.index = totals.sales++;
    sale.id = saleId++;
    sale.date = when;
    if (random.chance(0.25) && !customers.empty()) {
        sale.customer =
            int32_t(pickWeighted(customerWeights, random.unit() * customerWeights.back()));
    }
    const int hour = int((when - day.date) * 24);
    // Employee 0 takes sales only when there are no cashiers. Cashiers rotate by day and by a
    // 15:00 shift: with 3 cashiers, on day 5 after 15:00, (10 + 1) % 3 = 2 gives employee 3.
    const uint32_t cashiers = uint32_t(employees.size()) - 1;
    sale.employee = cashiers == 0 ? 0 : 1 + (day.index * 2 + (hour >= 15)) % cashiers;
    const double kind = random.unit();
    // The payment categories split 75%, 15%, 8% and 2%.
    sale.category = kind < 0.75 ? 0 : kind < 0.90 ? 1 : kind < 0.98 ? 2 : 3;
    if (random.chance(0.04)) sale.discount = int8_t(random.chance(0.5) ? 5 : 10);
    if (random.chance(0.015)) sale.remark = random.pick(split(saleRemarks));
    if (random.chance(0.005)) sale.name = "團購";
    // Cancelled sales still draw their lines, so the later draws of the day don't shift.
    sale.cancel = random.chance(0.003);

    // 1 + Binomial(7, p): from 1 to 8 lines with the size's mean.
    const double p = std::clamp((shopSize.meanLines - 1.0) / 7.0, 0.0, 1.0);
    int lineCount = 1;
    for (int k = 0; k < 7; k++) lineCount += random.chance(p);

    const CustomerRow* customer = sale.customer >= 0 ? &customers[sale.customer] : nullptr;
    for (int k = 0; k < lineCount; k++) {
        SaleLine line;
        line.product = pickProduct(random);
        for (int retry = 0; retry < 3; retry++) {  // a product seldom comes twice in one sale
            bool twice = false;
            for (const SaleLine& other : sale.lines) twice |= other.product == line.product;
            // After three redraws a repeated product is kept.
            if (!twice) break;
            line.product = pickProduct(random);
        }
        const ProductRow& product = products[line.product];
        const double q = random.unit();
        // Quantities: 72% one unit, 18% two, 5% three, 4% four to six, and 1% twelve.
        line.quantity = q < 0.72   ? 1
                        : q < 0.90 ? 2
                        : q < 0.95 ? 3
                        : q < 0.99 ? float(random.between(4, 6))
                                   : 12;
        double amount;
        const int level = customer != nullptr ? customer->priceLevel : 0;
        if (level != priceLevelList) {
            const float levels[4] = {0, product.price1, product.price2, product.price3};
            // A level price ignores both the breaks and the member discount.
            amount = levels[level] * line.quantity;
        } else {
            // Quantity breaks: the largest break that fits the units left, again and again;
            // what no break covers at the list price (less the member discount).
            const int8_t memberDiscount =
                customer != nullptr ? customerCategories[customer->category].discount : 0;
            // A member's category discount comes off the list price per unit, and the breaks are
            // not discounted.
            const double unitPrice = product.salePrice * (1.0 - memberDiscount / 100.0);
            double left = line.quantity;
            amount = 0;
            // Greedy: with breaks of 3 and 12, twelve units take the 12-break. At a sale price of
            // 100, five units take the 3-break at 285 plus 2 × 100, making 485.
            while (left > 0) {
                const PriceBreak* best = nullptr;
                for (const PriceBreak& b : product.breaks) {
                    if (b.quantity <= left && (best == nullptr || b.quantity > best->quantity))
                        best = &b;
                }
                if (best == nullptr) {
                    amount += left * unitPrice;
                    break;
                }
                amount += best->price;
                left -= best->quantity;
            }
        }
        // The unit price is the average, rounded to the cent: 485 / 5 gives 97.00.
        line.price = round2(amount / line.quantity);
        // The whole-sale discount is typed once the lines are in, and the sale screen puts it
        // into the prices of the lines that stand at the list price; the others keep theirs.
        if (sale.discount != 0 && line.price == product.salePrice) {
            line.price = discountedPrice(product.salePrice, 100 - sale.discount);
            if (product.minPrice > noMinimumPrice && product.minPrice > line.price)
                line.price = product.minPrice;
        }
        // The cost is the average at the moment of the sale, and a later return puts the stock
        // back at this cost.
        line.cost = float(stock[line.product].averagePrice);
        sale.lines.push_back(line);
    }
    // What the lines are worth, as the program adds them up for the drawer and the points.
    const double worth = linesWorth(sale.lines);
    // The total is the cent-rounded worth, but the drawer and the points take the unrounded worth.
    sale.total = round2(worth);
    sale.receive = sale.total;
    if (saleCategories[sale.category].cash && random.chance(0.5)) {
        // Paid with a note: the smallest of 100, 500 or 1000 that covers it, or whole hundreds.
        const double total = sale.total;
        // 87.5 is paid with 100, 640 with 1000, and 1234 with 1300.
        sale.receive = total <= 100    ? 100
                       : total <= 500  ? 500
                       : total <= 1000 ? 1000
                                       : float(std::ceil(total / 100) * 100);
    }
    // Cancelled sales' lines are counted too.
    totals.saleLines += sale.lines.size();

    // A cancelled sale moves no stock, drawer or points, and gets no delivery or return.
    if (sale.cancel) {
        totals.cancelledSales++;
        day.sales.push_back(std::move(sale));
        return;
    }
    for (const SaleLine& line : sale.lines) {
        ProductState& s = stock[line.product];
        s.totalQuantity -= line.quantity;
        s.saleDate = when;
        const ProductRow& product = products[line.product];
        // Each product is queued once when it falls below max(1, bound), until its supplier
        // delivers it.
        if (s.totalQuantity < std::max(1.0f, product.bound) && !reordered[line.product]) {
            reordered[line.product] = true;
            reorders[product.supplier].push_back(line.product);
        }
    }
    if (customer != nullptr) marks[uint32_t(sale.customer)] += worth;

    // A delivery note needs the sale's customer. A cash sale with a note takes its deposit
    // now; the balance comes into the drawer when the delivery of a cash delivery category is
    // completed, whatever the sale's own category.
    const bool lastWeek = day.index + 7 >= dayCount();
    if (customer != nullptr && !lastWeek && random.chance(0.016)) {
        DeliveryRow note;
        note.id = deliveryId++;
        const uint32_t days = uint32_t(random.between(1, 3));
        note.date = at(day.date + days, 10, 0);
        // A 30% deposit half the time: a worth of 200 gives 60 now and 140 on delivery.
        note.deposit = random.chance(0.5) ? round2(worth * 0.3) : 0;
        note.balance = round2(worth - note.deposit);
        note.completeDate = note.date;
        if (saleCategories[sale.category].cash) drawer += note.deposit;
        if (deliveryCategories[note.category].cash)
            pendingCollections.push_back({day.index + days, note.balance});
        sale.delivery = note;
        totals.deliveries++;
        day.sales.push_back(std::move(sale));
        return;
    }
    if (saleCategories[sale.category].cash) drawer += worth;
    // Only sales without a note can get a return. One due past the history is dropped.
    if (random.chance(0.0025)) {
        // Goods brought back within ten days: part of one line, at the line's price and cost.
        const SaleLine& line = sale.lines[random.below(uint32_t(sale.lines.size()))];
        const uint32_t due = day.index + uint32_t(random.between(1, 10));
        if (due < dayCount()) {
            PendingReturn r;
            r.day = due;
            r.customer = sale.customer;
            r.row.sale = sale.index;
            r.row.remark = random.chance(0.5) ? "退貨" : "瑕疵品";
            SaleLine back = line;
            // Quantities are at least 1, so the range 1..int(quantity) is never empty; twelve
            // units allow returning 1 to 12.
            back.quantity = float(random.between(1, int(line.quantity)));
            r.row.lines.push_back(back);
            pendingReturns.push_back(std::move(r));
        }
    }
    day.sales.push_back(std::move(sale));
}

// Each supplier delivers on its own day of the week what ran low since its last delivery, in
// the morning; a long list is delivered on any day.
void SampleShop::makePurchases(Random& random, ShopDay& day) {
    int minute = 0;
    for (uint32_t s = 0; s < suppliers.size(); s++) {
        std::vector<uint32_t>& list = reorders[s];
        // Supplier s delivers when (day + s) % 7 is 0, or on any day once 30 or more products
        // wait.
        if (list.empty() || (list.size() < 30 && (day.index + s) % 7 != 0)) continue;
        PurchaseRow order;
        order.id = purchaseId++;
        order.date = at(day.date, 9 + minute / 60, minute % 60);
        // The orders are 7 minutes apart from 09:00 and wrap after 120 minutes, so every order
        // falls between 09:00 and 10:59.
        minute = (minute + 7) % 120;
        order.supplier = s;
        order.category = suppliers[s].purchaseCategory;
        // At most 40 lines per order. The rest stay queued, and their flags stay set, so they are
        // not queued twice.
        const size_t n = std::min<size_t>(list.size(), 40);
        long double total = 0;
        for (size_t k = 0; k < n; k++) {
            const uint32_t product = list[k];
            const ProductRow& p = products[product];
            PurchaseLine line;
            line.product = product;
            line.ordered = p.reorderQuantity;
            line.quantity = line.ordered;
            if (random.chance(0.04)) {  // short delivery: the rest stays on order
                // The shortfall is 1 to max(1, ordered / 2) units: ordering 12 receives 6 to 11,
                // and ordering 3 receives 2.
                line.quantity -= float(random.between(1, std::max(1, int(line.ordered) / 2)));
            }
            // The price is 95% to 108% of the purchase price, to ten cents, and it re-averages the
            // cost through receive.
            line.price = roundTo(p.purchasePrice * random.uniform(0.95, 1.08), 0.1);
            receive(product, line.quantity, line.price);
            stock[product].poDate = order.date;
            reordered[product] = false;
            // Summed in long double over the ordered quantity, not the received one.
            total += static_cast<long double>(line.ordered) * line.price;
            order.lines.push_back(line);
        }
        list.erase(list.begin(), list.begin() + ptrdiff_t(n));
        // The order pays what it ordered, the part still to come included.
        order.total = double(total);
        if (purchaseCategories[order.category].cash) drawer -= order.total;
        totals.purchases++;
        totals.purchaseLines += order.lines.size();
        day.purchases.push_back(std::move(order));
    }
}

void SampleShop::makeStockCorrections(Random& random, ShopDay& day) {
    // Zero to two corrections a day, at 21:30 and 21:31.
    const int n = int(random.below(3));
    for (int k = 0; k < n; k++) {
        StockRow row;
        row.date = at(day.date, 21, 30 + k);
        row.product = random.below(uint32_t(products.size()));
        ProductState& s = stock[row.product];
        // The correction is valued at the current average, and it changes the quantity but not the
        // average.
        row.cost = float(s.averagePrice);
        // 75% are losses of 1 to 3 units; the rest are gains of 1 to 5.
        if (random.chance(0.75)) {
            row.quantity = -float(random.between(1, 3));
            row.remark = random.chance(0.5) ? "破損" : "過期";
        } else {
            row.quantity = float(random.between(1, 5));
            row.remark = "盤點調整";
        }
        row.employee = employees.size() > 1 && random.chance(0.5) ? 1 : 0;
        s.totalQuantity += row.quantity;
        totals.stockCorrections++;
        day.stockCorrections.push_back(std::move(row));
    }
}

void SampleShop::makeExpenses(Random& random, ShopDay& day) {
    const zenkaTDateTime date(day.date);
    auto add = [&](const char* name, uint32_t category, double cost, bool cash) {
        ExpenseRow e;
        e.id = expenseId++;
        e.name = name;
        e.category = category;
        e.cost = round2(cost);
        e.date = at(day.date, 11, 0);
        e.cash = cash;
        // Only cash expenses leave the drawer.
        if (cash) drawer -= e.cost;
        totals.expenses++;
        day.expenses.push_back(std::move(e));
    };
    const int dayOfMonth = date.day();
    if (dayOfMonth == 1) add("店租", 0, 35000, false);
    if (dayOfMonth == 5) {
        const int month = date.month();
        // Electricity is due on the 5th and costs 1.6 times as much from June to September. Water
        // is due in even months.
        add("電費", 1, random.uniform(3000, 4500) * (month >= 6 && month <= 9 ? 1.6 : 1.0), false);
        if (month % 2 == 0) add("水費", 1, random.uniform(400, 900), false);
    }
    if (dayOfMonth == 10 && employees.size() > 1) {
        // The salary is 27000 per cashier: 6 employees give 5 × 27000 = 135000.
        add("員工薪金", 2, 27000.0 * double(employees.size() - 1), false);
    }
    if (random.chance(0.4)) {
        // On 40% of days there is a small cash expense drawn from the seven names.
        add(split(smallExpenses)[random.below(7)].c_str(), 3, random.uniform(50, 800), true);
    }
    if (random.chance(0.1)) add("運費", 4, random.uniform(100, 500), true);
}

// At closing: takings above the float go to the bank every third day, and a drawer that ran
// low is topped up.
void SampleShop::makeCash(Random& random, ShopDay& day) {
    auto add = [&](double amount, const char* remark) {
        // The movement is rounded to the cent before it is recorded and booked.
        const double rounded = std::nearbyint(amount * 100) / 100;
        day.cash.push_back({0, at(day.date, 22, 30 + int(random.below(20))), rounded, remark});
        drawer += rounded;
        totals.cashRecords++;
    };
    if (day.index % 3 == 2 && drawer > 8000) {
        // On days 2, 5, 8, … the whole thousands above 5000 go to the bank: a drawer of 12345.6
        // deposits 7000 and keeps 5345.6.
        add(-std::floor((drawer - 5000) / 1000) * 1000, "存入銀行");
    } else if (drawer < 2000) {
        // A drawer below 2000 is topped up in thousands to at least 5000: 1234 gets 4000, making
        // 5234.
        add(std::ceil((5000 - drawer) / 1000) * 1000, "補零用金");
    }
}

std::string SampleShop::missingBarcode(uint64_t i) const {
    // It continues the same bijection past the last product, so while products + i stays below
    // 10^9 these barcodes never match a product's.
    return ean13("471" + digits(codeNumber(uint64_t(shopSize.products) + i, shopSeed), 9));
}

}  // namespace sampleshop
