#pragma once

#include "ui/widgets/file_picker.h"

#include <optional>

namespace brixtest {

// A FilePicker that answers `answer` at once and records what it was asked.
class FakeFilePicker : public FilePicker {
public:
    std::optional<QString> answer;
    QString lastFilter;
    int calls = 0;

    QCoro::Task<std::optional<QString>> chooseFile(QWidget *, QString filter) override
    {
        lastFilter = filter;
        ++calls;
        co_return std::optional<QString>(answer);
    }

    // Installs a fresh fake as the picker in use and returns it (owned by FilePicker).
    static FakeFilePicker *installNew()
    {
        auto fake = std::make_unique<FakeFilePicker>();
        FakeFilePicker *raw = fake.get();
        FilePicker::install(std::move(fake));
        return raw;
    }
};

} // namespace brixtest
