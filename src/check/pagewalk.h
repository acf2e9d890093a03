#pragma once

#include "check/pagechange.h"
#include "check/pagesource.h"
#include "db/stores.h"
#include "settings/instellingen.h"

#include <vector>

namespace cu::check
{

// One walk over the page table: reads the pages in batches, decides for each whether it is
// unchanged, changed or cannot be checked (the log says why), and stores the rows of the pages it
// could measure. A changed page goes to the handler, which chooses when its row is stored.
class PageWalk
{
public:
    // The sources are asked in turn which one reads a page; the last should read every page.
    // mode: the run's check mode, which compares what a source only measured.
    PageWalk(db::Database &db, settings::CheckMode mode, std::vector<PageSource *> sources,
             ChangeHandler &handler, RunCounts &counts);

    // Walks the pages there are now; pages added meanwhile are left to the next run.
    void run();

private:
    class Batch;
    class Row;
    // What the walk does after a page.
    enum class Next {
        On,        // on with the pages it has read
        ReadOn,    // events ran: it reads the pages after this one afresh
        ReadAgain, // the page's row changed while it was read: it reads it afresh, and those after
    };
    // Decides one page and stores its row, or hands it to the handler.
    Next look(const db::Page &page, Batch &batch);
    ChangeHandler::After decide(const db::Page &page, PageSource &source,
                                const PageReading &reading, Batch &batch);
    bool changedByRow(const db::Page &page, const PageReading &reading) const;
    size_t sourceIndex(const db::Page &page) const;
    // How the sources are handed the pages of a batch for reading ahead.
    enum class Ahead {
        Next,    // the pages the walk looks at next
        Further, // the pages after those, while it looks at those
        Arrived, // their turn: for the sources that did not read them further ahead
    };
    void readAhead(const std::vector<db::Page> &pages, Ahead how);

    db::Database &db_;
    settings::CheckMode mode_;
    db::PageStore pages_;
    std::vector<PageSource *> sources_;
    std::vector<char> readFurther_; // by source: whether it read the further pages ahead
    // The pages of the batch last handed over by source, where not all are the last source's.
    std::vector<std::vector<db::Page>> own_;
    ChangeHandler &handler_;
    RunCounts &counts_;
};

} // namespace cu::check
