// The library's exception family and the process's crash reporting. Every exception captures
// the call stack when it is made and keeps a report: "Name: message", an optional location
// line, then one frame per line. what() returns the whole report.
#ifndef VEXA_EXCEPTION_THROWABLE_H
#define VEXA_EXCEPTION_THROWABLE_H

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "vexa/Util/RString.h"

namespace vexa {

class Throwable : public virtual std::exception {
public:
    /// `ss` is the capture depth: at most that many frames are recorded.
    Throwable(const std::string& name, const std::string& message, const std::string& m,
              const std::string& f, int ss);
    /// Left open for callers that want a named report without method or file texts.
    Throwable(const std::string& name, const std::string& message, int ss);
    Throwable(const Throwable& t);
    Throwable& operator=(Throwable c);
    ~Throwable() override;

    const char* what() const noexcept override;
    virtual void printStackTrace(FILE* o) const;
    virtual void printStackTrace() const;
    virtual std::string where() const;
    virtual bool whereSet() const;
    virtual std::string getName() const;

protected:
    void setWhat() const;

private:
    std::string message;
    std::string name;
    std::string method;
    std::string file;
    std::vector<void*> stack;
    int size;
    mutable String whatMsg;
};

#define VEXA_DECLARE_EXCEPTION(ClassName)                                             \
    class ClassName : public virtual Throwable {                                      \
    public:                                                                           \
        ClassName(const std::string& msg, const std::string& m, const std::string& f) \
            : Throwable(#ClassName, msg, m, f, 50) {}                                 \
        ~ClassName() override;                                                        \
    }

VEXA_DECLARE_EXCEPTION(IndexOutOfBoundsException);
VEXA_DECLARE_EXCEPTION(NullPointerError);
VEXA_DECLARE_EXCEPTION(IncompatibleMatriciesException);
VEXA_DECLARE_EXCEPTION(IllegalArgumentException);
VEXA_DECLARE_EXCEPTION(ClassCastException);
VEXA_DECLARE_EXCEPTION(IOException);
VEXA_DECLARE_EXCEPTION(IllegalStateException);

#undef VEXA_DECLARE_EXCEPTION

/// Writes the report of a Throwable, or else `ex`'s what() and the current stack without its
/// `ignore` innermost frames, to `o`.
void printStackTrace(const std::exception* ex, FILE* o, int ignore);
void printStackTrace(const std::exception* ex);
/// Installs the crash handler for SIGABRT, SIGFPE, SIGILL, SIGINT, SIGSEGV and SIGTERM.
void enableStackTrace();
/// Writes the signal's description and the stack to the error stream, then ends the
/// process with the signal number as exit status.
void SIGhandler(int sig);
void setDefaultExceptionOutput(FILE* output);
FILE* getDefaultExceptionOutput();

}  // namespace vexa

#endif  // VEXA_EXCEPTION_THROWABLE_H
