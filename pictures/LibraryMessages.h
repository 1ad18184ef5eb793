#pragma once
// Keeps what the image libraries say from the user's terminal while a picture
// is read or written: Qt's messages and libpng's lines written straight to
// standard error are collected instead, to be told with --verbose or weighed
// by the caller. Internal to the picture files.
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TLibraryMessages {
public:
    TLibraryMessages();
    ~TLibraryMessages();
    TLibraryMessages(const TLibraryMessages&) = delete;
    TLibraryMessages& operator=(const TLibraryMessages&) = delete;

    // Everything said so far, Qt's messages first.
    std::vector<std::string> Taken() const;

private:
    struct TParts;
    std::unique_ptr<TParts> FParts;
};

// Runs Work with the libraries' messages kept back, and hands them out in
// Said once standard error is the user's again, before Work's exception, if
// any, goes on.
template <typename TWork>
void Quietly(std::vector<std::string>& Said, TWork&& Work)
{
    std::exception_ptr Failure;
    {
        const TLibraryMessages Messages;
        try {
            Work();
        } catch (...) {
            Failure = std::current_exception();
        }
        Said = Messages.Taken();
    }
    if (Failure)
        std::rethrow_exception(Failure);
}

struct TLibraryLog;

// Messages told to Log, each "Program: What: message".
void Tell(const TLibraryLog& Log, const std::string& What, const std::vector<std::string>& Messages);
