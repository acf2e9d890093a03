// libcurl, loaded when the first web page is fetched instead of at the start of the process.
// Linked, it and the 17 libraries only it needs (GnuTLS for RTMP, LDAP, SSH, IDN, PSL...) cost
// every start some 5 ms of loading, a window's start and an unattended run over local pages
// included, which never fetch. These are the functions of libcurl the fetch calls.
#define CURL_DISABLE_TYPECHECK
#include "app/onuse.h"

#include <curl/curl.h>

#include <cstdarg>

// The options' enums are the last named parameters of curl's variadic functions, as curl.h
// declares them; an enum whose values fit an int is passed as the int it is.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs"
#endif

namespace
{

using AnyFunction = void (*)();

cu::LibraryOnUse libcurl("libcurl.so.4");

// Each function is looked up once, at its first call.
#define CU_REAL(function) CU_ON_USE(libcurl, function)

// The option's number says its argument's type, in steps of 10,000 (curl.h's CURLOPTTYPE_*):
// a long, a pointer, a function, a curl_off_t or a blob's pointer. The same steps number the
// multi handle's options.
enum class Argument { Long, Pointer, Function, Offset };

Argument argumentOf(int option)
{
    switch (option / 10000) {
    case 0:
        return Argument::Long;
    case 2:
        return Argument::Function;
    case 3:
        return Argument::Offset;
    default:
        return Argument::Pointer;
    }
}

template <typename Handle, typename Option, typename Result>
Result passOn(Result (*function)(Handle *, Option, ...), Handle *handle, Option option,
              va_list arguments)
{
    switch (argumentOf(int(option))) {
    // NOLINTNEXTLINE(bugprone-branch-clone): the branches differ in the type va_arg reads
    case Argument::Long:
        return function(handle, option, va_arg(arguments, long));
    case Argument::Function:
        return function(handle, option, va_arg(arguments, AnyFunction));
    case Argument::Offset:
        return function(handle, option, va_arg(arguments, curl_off_t));
    case Argument::Pointer:
        break;
    }
    return function(handle, option, va_arg(arguments, void *));
}

} // namespace

extern "C" {

CURLcode curl_global_init(long flags)
{
    CU_REAL(curl_global_init);
    return real_curl_global_init(flags);
}

CURL *curl_easy_init()
{
    CU_REAL(curl_easy_init);
    return real_curl_easy_init();
}

void curl_easy_cleanup(CURL *curl)
{
    CU_REAL(curl_easy_cleanup);
    real_curl_easy_cleanup(curl);
}

CURLcode curl_easy_setopt(CURL *curl, CURLoption option, ...)
{
    CU_REAL(curl_easy_setopt);
    va_list arguments;
    va_start(arguments, option);
    const CURLcode result = passOn(real_curl_easy_setopt, curl, option, arguments);
    va_end(arguments);
    return result;
}

// Every piece of information is asked with a pointer to where it goes.
CURLcode curl_easy_getinfo(CURL *curl, CURLINFO info, ...)
{
    CU_REAL(curl_easy_getinfo);
    va_list arguments;
    va_start(arguments, info);
    void *into = va_arg(arguments, void *);
    va_end(arguments);
    return real_curl_easy_getinfo(curl, info, into);
}

const char *curl_easy_strerror(CURLcode code)
{
    CU_REAL(curl_easy_strerror);
    return real_curl_easy_strerror(code);
}

curl_slist *curl_slist_append(curl_slist *list, const char *data)
{
    CU_REAL(curl_slist_append);
    return real_curl_slist_append(list, data);
}

void curl_slist_free_all(curl_slist *list)
{
    CU_REAL(curl_slist_free_all);
    real_curl_slist_free_all(list);
}

time_t curl_getdate(const char *p, const time_t *unused)
{
    CU_REAL(curl_getdate);
    return real_curl_getdate(p, unused);
}

CURLM *curl_multi_init()
{
    CU_REAL(curl_multi_init);
    return real_curl_multi_init();
}

CURLMcode curl_multi_cleanup(CURLM *multi)
{
    CU_REAL(curl_multi_cleanup);
    return real_curl_multi_cleanup(multi);
}

CURLMcode curl_multi_setopt(CURLM *multi, CURLMoption option, ...)
{
    CU_REAL(curl_multi_setopt);
    va_list arguments;
    va_start(arguments, option);
    const CURLMcode result = passOn(real_curl_multi_setopt, multi, option, arguments);
    va_end(arguments);
    return result;
}

CURLMcode curl_multi_add_handle(CURLM *multi, CURL *curl)
{
    CU_REAL(curl_multi_add_handle);
    return real_curl_multi_add_handle(multi, curl);
}

CURLMcode curl_multi_remove_handle(CURLM *multi, CURL *curl)
{
    CU_REAL(curl_multi_remove_handle);
    return real_curl_multi_remove_handle(multi, curl);
}

CURLMcode curl_multi_perform(CURLM *multi, int *running)
{
    CU_REAL(curl_multi_perform);
    return real_curl_multi_perform(multi, running);
}

CURLMcode curl_multi_poll(CURLM *multi_handle, curl_waitfd extra_fds[], unsigned int extra_nfds,
                          int timeout_ms, int *ret)
{
    CU_REAL(curl_multi_poll);
    return real_curl_multi_poll(multi_handle, extra_fds, extra_nfds, timeout_ms, ret);
}

CURLMcode curl_multi_wakeup(CURLM *multi)
{
    CU_REAL(curl_multi_wakeup);
    return real_curl_multi_wakeup(multi);
}

CURLMsg *curl_multi_info_read(CURLM *multi_handle, int *msgs_in_queue)
{
    CU_REAL(curl_multi_info_read);
    return real_curl_multi_info_read(multi_handle, msgs_in_queue);
}

CURLSH *curl_share_init()
{
    CU_REAL(curl_share_init);
    return real_curl_share_init();
}

CURLSHcode curl_share_cleanup(CURLSH *share)
{
    CU_REAL(curl_share_cleanup);
    return real_curl_share_cleanup(share);
}

// What to share (an int's worth, read as an int), its locks (functions) or their data.
CURLSHcode curl_share_setopt(CURLSH *share, CURLSHoption option, ...)
{
    CU_REAL(curl_share_setopt);
    va_list arguments;
    va_start(arguments, option);
    CURLSHcode result;
    switch (option) {
    // NOLINTNEXTLINE(bugprone-branch-clone): the branches differ in the type va_arg reads
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
        result = real_curl_share_setopt(share, option, va_arg(arguments, int));
        break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC:
        result = real_curl_share_setopt(share, option, va_arg(arguments, AnyFunction));
        break;
    default:
        result = real_curl_share_setopt(share, option, va_arg(arguments, void *));
        break;
    }
    va_end(arguments);
    return result;
}

} // extern "C"
