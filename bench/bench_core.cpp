// Cleaning and writing a 10 MB page with many editing attributes, against copying and writing the
// same bytes plainly. Run: build/bench/bench_core (the write benchmarks use a temporary folder).
// Byte rates: the cleaning and the copies count the page's UTF-16 bytes (2 per character), the
// writes count the bytes of the file.

#include "markup/markup.h"
#include "workspace/textfile.h"
#include "workspace/workspace.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// About 10 million characters of markup as the engine gives it in design mode: most elements carry
// an editing attribute in one of its spellings, with Japanese and ASCII text between them.
const QString &page()
{
    static const QString text = [] {
        const QString block = QStringLiteral(
            "<div class=\"box\" style=\"border: 1px solid #000\" contenteditable=\"true\">\n"
            "  <p contentEditable=\"false\">日本語の文章と some ASCII text, with a <b>bold</b> word.</p>\n"
            "  <span CONTENTEDITABLE>ruby <ruby>漢字<rt>かんじ</rt></ruby></span>\n"
            "  <img src=\"img/photo.jpg\" contenteditable=true width=\"120\" height=\"80\">\n"
            "  <p>A longer paragraph of ordinary text that has no editing attribute in it at all, "
            "as most of a page does.</p>\n"
            "</div>\n");
        QString t;
        t.reserve(10'000'000 + block.size());
        while (t.size() < 10'000'000)
            t += block;
        return t;
    }();
    return text;
}

qint64 pageBytes() { return page().size() * qint64(sizeof(char16_t)); }

// With repetitions, the fastest run is the one least disturbed by other work on the machine.
double fastest(const std::vector<double> &runs) { return *std::min_element(runs.begin(), runs.end()); }

void BM_Memcpy(benchmark::State &state)
{
    const QString &text = page();
    std::vector<char16_t> target(size_t(text.size()));
    for (auto _ : state) {
        std::memcpy(target.data(), text.constData(), size_t(pageBytes()));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * pageBytes());
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// The same copy into a new string, as the cleaning's result is one.
void BM_CopyToNewString(benchmark::State &state)
{
    const QString &text = page();
    for (auto _ : state) {
        QString copy(text.size(), Qt::Uninitialized);
        std::memcpy(copy.data(), text.constData(), size_t(pageBytes()));
        benchmark::DoNotOptimize(copy.constData());
    }
    state.SetBytesProcessed(state.iterations() * pageBytes());
}
BENCHMARK(BM_CopyToNewString)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_CleanHTMLForSave(benchmark::State &state)
{
    const QString &text = page();
    qsizetype size = 0;
    for (auto _ : state) {
        const QString cleaned = folio::CleanHTMLForSave(text);
        size = cleaned.size();
        benchmark::DoNotOptimize(cleaned.constData());
    }
    state.SetBytesProcessed(state.iterations() * pageBytes());
    state.counters["removed_chars"] = double(page().size() - size);
}
BENCHMARK(BM_CleanHTMLForSave)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

QByteArray fileBytes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.html"));
    folio::SaveTextAsUTF8(path, page());
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void BM_SaveTextAsUTF8(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.html"));
    for (auto _ : state)
        folio::SaveTextAsUTF8(path, page());
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
BENCHMARK(BM_SaveTextAsUTF8)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

// The same bytes (already encoded) written over the same file with a plain QFile.
void BM_QFileWrite(benchmark::State &state)
{
    const QByteArray bytes = fileBytes();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.html"));
    for (auto _ : state) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
            state.SkipWithError("write failed");
            break;
        }
        f.close();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_QFileWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

// The same, then flushed to the disk as QSaveFile does before it renames.
void BM_QFileWriteSync(benchmark::State &state)
{
    const QByteArray bytes = fileBytes();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.html"));
    for (auto _ : state) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush()
            || ::fsync(f.handle()) != 0) {
            state.SkipWithError("write failed");
            break;
        }
        f.close();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_QFileWriteSync)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

} // namespace

BENCHMARK_MAIN();
