// Prints what ordering and searching a big folder's entries costs: sortEntries in each order against std::sort with
// lessThan and with QString::localeAwareCompare, and matchRows against a plain loop of QString::contains.
//
// Usage: pevra-bench-sort [--count N]   (default 1,000,000 names)
// The names are made up: mostly attachments as the mail extension names them, the rest people's files in several
// scripts. The rows start in a random order, as a hash set holds them. localeAwareCompare collates as the user's
// locale, or as en_US where that is C.
#include "attachments/EntryOrder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

using namespace pevra;
using namespace Qt::StringLiterals;

namespace {

std::vector<FolderEntry> makeEntries(int count)
{
    const QStringList people = {u"Anna Schmidt"_s,      u"José García"_s,  u"Zoë Müller"_s,    u"Björn Ångström"_s,
                                u"Łukasz Wójcik"_s,     u"Ελένη Παππά"_s,  u"Дмитрий Орлов"_s, u"佐藤 美咲"_s,
                                u"Søren Kierkegaard"_s, u"Anaïs Dubois"_s, u"john smith"_s,    u"İsmail Yılmaz"_s};
    const QStringList topics = {u"Invoice"_s,  u"résumé"_s, u"Contract"_s, u"Photos"_s, u"Report (final)"_s,
                                u"Rechnung"_s, u"Reçu"_s,   u"scan"_s,     u"IMG"_s,    u"Meeting notes"_s};
    const QStringList types = {u"pdf"_s, u"docx"_s, u"jpg"_s, u"PNG"_s, u"xlsx"_s, u"zip"_s, u"txt"_s};
    QRandomGenerator random(1);
    std::vector<FolderEntry> entries{size_t(count)};
    for (int i = 0; i < count; ++i) {
        FolderEntry& entry = entries[size_t(i)];
        const QString& type = types[random.bounded(types.size())];
        const qint64 sent = 1700000000000LL + random.bounded(1000000000);
        if (random.bounded(10) < 7)
            entry.name = u"attachment-%1.%2.%3_pevra"_s.arg(i).arg(type).arg(sent);
        else
            entry.name = u"%1 - %2 %3.%4"_s.arg(people[random.bounded(people.size())],
                                                topics[random.bounded(topics.size())], QString::number(i), type);
        entry.size = random.bounded(1000) * 1024; // many ties, as rounded sizes have
        entry.modified = sent / 1000 * 1000;
    }
    return entries;
}

double timed(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption countOption(u"count"_s, u"How many names."_s, u"N"_s, u"1000000"_s);
    parser.addOption(countOption);
    parser.process(app);
    const int count = std::max(1, parser.value(countOption).toInt());
    // In the C locale localeAwareCompare is a plain comparison of units: it would flatter the collator.
    if (QLocale().language() == QLocale::C)
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    const std::vector<FolderEntry> entries = makeEntries(count);
    std::vector<const FolderEntry*> shuffled;
    for (const FolderEntry& entry : entries)
        shuffled.push_back(&entry);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(2));

    const auto sortWith = [&](const auto& less) {
        std::vector<const FolderEntry*> rows = shuffled;
        const double ms = timed([&] { std::sort(rows.begin(), rows.end(), less); });
        return std::pair{ms, rows};
    };
    const auto sortFast = [&](SortOrder order) {
        std::vector<const FolderEntry*> rows = shuffled;
        const double ms = timed([&] { sortEntries(rows, order); });
        return std::pair{ms, rows};
    };

    std::printf("%d names\n", count);
    const auto [fastMs, byName] = sortFast(SortOrder::name);
    std::printf("sortEntries by name: %.0f ms\n", fastMs);
    const auto [lessMs, byLessThan] =
        sortWith([](const FolderEntry* a, const FolderEntry* b) { return lessThan(SortOrder::name, *a, *b); });
    std::printf("std::sort with lessThan: %.0f ms (same order: %s)\n", lessMs, byName == byLessThan ? "yes" : "NO");
    const auto [localeMs, byLocale] = sortWith(
        [](const FolderEntry* a, const FolderEntry* b) { return QString::localeAwareCompare(a->name, b->name) < 0; });
    std::printf("std::sort with QString::localeAwareCompare (%s): %.0f ms\n", qPrintable(QLocale().name()), localeMs);
    for (const auto& [label, order] :
         {std::pair{"newestFirst", SortOrder::newestFirst}, std::pair{"size", SortOrder::size}}) {
        const auto [ms, rows] = sortFast(order);
        const auto expected =
            sortWith([order](const FolderEntry* a, const FolderEntry* b) { return lessThan(order, *a, *b); }).second;
        std::printf("sortEntries %s: %.0f ms (same order as std::sort: %s)\n", label, ms,
                    rows == expected ? "yes" : "NO");
    }

    for (const QString& text : {u"pdf"_s, u"attach"_s, u"résumé"_s, u"zzz"_s}) {
        std::vector<const FolderEntry*> matched;
        const double ms = timed([&] { matchRows(byName, matched, text); });
        size_t plainCount = 0;
        const double plainMs = timed([&] {
            for (const FolderEntry* entry : byName)
                plainCount += entry->name.contains(text, Qt::CaseInsensitive);
        });
        std::printf("matchRows \"%s\": %.1f ms, plain loop of QString::contains: %.1f ms (%zu matches%s)\n",
                    qPrintable(text), ms, plainMs, matched.size(), matched.size() == plainCount ? "" : ", DIFFER");
    }
    return 0;
}
