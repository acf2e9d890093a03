#include "check/editscript_p.h"

#include <QHash>

#include <dtl/dtl.hpp>

#include <algorithm>

namespace cu::check
{
namespace
{

// What finding a diff may cost: the bytes of dtl's search path and edit script together, and the
// lines its search slides along. Both stay far above what a normal edit of a page needs.
constexpr qint64 kDiffBytes = 48 * 1024 * 1024;
constexpr qint64 kDiffSlides = 50'000'000;

using Numbers = std::vector<int>;

// The bytes one line of the changed middle costs: its number in both of dtl's copies, and its
// step in dtl's edit script, which is copied twice on the way out.
constexpr qint64 kBytesPerLine =
    3 * qint64(sizeof(int)) + 3 * qint64(sizeof(std::pair<int, dtl::elemInfo>));

// Whether dtl's search (the O(NP) algorithm of Wu, Manber and Myers) over a and b, a not longer
// than b, ends within the budget: the same walk without its path, counting the points dtl would
// keep and the lines its snakes slide along, given up as soon as either is too many.
bool withinBudget(const Numbers &a, const Numbers &b)
{
    const auto m = qint64(a.size()), n = qint64(b.size());
    const qint64 delta = n - m, offset = m + 1;
    qint64 bytes = (m + n) * kBytesPerLine, slides = 0;
    if (bytes > kDiffBytes)
        return false;
    std::vector<qint64> fp(size_t(m + n + 3), -1);
    const auto snake = [&](qint64 k) {
        qint64 y = std::max(fp[size_t(k - 1 + offset)] + 1, fp[size_t(k + 1 + offset)]);
        for (qint64 x = y - k; x < m && y < n && a[size_t(x)] == b[size_t(y)]; ++x, ++y)
            ++slides;
        fp[size_t(k + offset)] = y;
        bytes += qint64(sizeof(dtl::P));
    };
    for (qint64 p = 0;; ++p) {
        for (qint64 k = -p; k <= delta - 1; ++k)
            snake(k);
        for (qint64 k = delta + p; k >= delta + 1; --k)
            snake(k);
        snake(delta);
        if (fp[size_t(delta + offset)] == n)
            return true;
        if (bytes > kDiffBytes || slides > kDiffSlides)
            return false;
    }
}

Edit edit(dtl::edit_t type)
{
    if (type == dtl::SES_DELETE)
        return Edit::Delete;
    return type == dtl::SES_ADD ? Edit::Add : Edit::Common;
}

} // namespace

// The lines of both are numbered alike, so dtl compares numbers.
std::optional<std::vector<Step>> middleScript(const QList<QStringView> &before,
                                              const QList<QStringView> &after, qsizetype head,
                                              qsizetype tail)
{
    QHash<QStringView, int> ids;
    const auto numbered = [&](const QList<QStringView> &lines) {
        Numbers out;
        out.reserve(size_t(lines.size() - head - tail));
        for (qsizetype i = head; i < lines.size() - tail; ++i) {
            auto id = ids.constFind(lines[i]);
            if (id == ids.cend())
                id = ids.insert(lines[i], int(ids.size()));
            out.push_back(*id);
        }
        return out;
    };
    const Numbers a = numbered(before), b = numbered(after);
    if (!(a.size() <= b.size() ? withinBudget(a, b) : withinBudget(b, a)))
        return std::nullopt;

    std::vector<Step> out;
    {
        dtl::Diff<int, Numbers> diff(a, b);
        diff.compose();
        const auto script = diff.getSes().getSequence();
        out.reserve(script.size());
        for (const auto &[line, info] : script)
            out.push_back({edit(info.type), head + qsizetype(info.beforeIdx) - 1,
                           head + qsizetype(info.afterIdx) - 1});
    }
    return out;
}

} // namespace cu::check
