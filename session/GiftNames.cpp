/*
 * Keeps the process-wide table from gift id to display name. It starts with built-in names, and
 * each configuration reply replaces it with the built-in names overlaid by the reply's. A mutex
 * guards the table, so lookups and rebuilds may come from different threads.
 */
#include "session/GiftNames.h"

#include "gift.pb.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>

#include <cctype>
#include <climits>

namespace {

struct GiftNameTable
{
    QMutex lock; // guards names
    QMap<int, QString> names;
};

GiftNameTable &giftNames()
{
    // A function-local static is constructed on first use, which matters because defaultsLoaded
    // already fills it during static initialisation.
    static GiftNameTable table;
    return table;
}

void insertDefaultNames(QMap<int, QString> &names)
{
    static const std::pair<int, const char *> builtIn[] = {
        {0, "棒棒糖"},  {1, "玫瑰"},  {2, "气球"},      {3, "黄金"},  {4, "爱心"},
        {5, "泰迪熊"},  {6, "烟花"},  {10000, "Drisk"}, {8, "溜溜"},  {9, "弱鸡"},
        {10, "小仙肉"}, {11, "蟠桃"}, {12, "筋斗云"},   {13, "药丸"},
    };
    for (const auto &[id, name] : builtIn)
        names.insert(id, QString::fromUtf8(name));
}

// The built-in names are there before main() runs.
const bool defaultsLoaded = (loadDefaultGiftNames(), true);

} // namespace

void loadDefaultGiftNames()
{
    GiftNameTable &table = giftNames();
    QMutexLocker locker(&table.lock);
    insertDefaultNames(table.names);
}

void rebuildGiftNames(const gift_protos::GetGiftCfgRsp &reply)
{
    // The new table is built without the lock and swapped in whole, so a lookup sees either the
    // old names or the new ones. Names from an earlier reply that are absent from this one
    // disappear.
    QMap<int, QString> names;
    insertDefaultNames(names);
    for (const gift_protos::GiftConfInfo &gift : reply.gifts()) {
        int id = 0;
        if (giftIdFromText(gift.gift_id(), id))
            names.insert(id,
                         QString::fromUtf8(gift.gift_name().data(), int(gift.gift_name().size())));
    }
    GiftNameTable &table = giftNames();
    QMutexLocker locker(&table.lock);
    table.names.swap(names);
}

QString giftNameById(int giftId)
{
    GiftNameTable &table = giftNames();
    QMutexLocker locker(&table.lock);
    // An unknown id gives a null string; 7, for example, has no built-in name.
    return table.names.value(giftId);
}

// Leading spaces and one sign are accepted and text after the digits is ignored, so " 12x" gives
// 12. On failure giftId is left unchanged.
bool giftIdFromText(const std::string &text, int &giftId)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
        value = value * 10 + (text[i] - '0');
        // The limit is one above INT_MAX so that "-2147483648" gets through; "2147483648" passes
        // here too but fails the range check below. Stopping early also keeps long digit strings
        // from overflowing value.
        if (value > 1LL + INT_MAX)
            return false;
    }
    if (digits == 0)
        return false;
    value = negative ? -value : value;
    if (value < INT_MIN || value > INT_MAX)
        return false;
    giftId = int(value);
    return true;
}
