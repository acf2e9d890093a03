// OpenSSL's libcrypto and libssl, loaded at the first digest or the first CA added to a fetch's
// store instead of at the start of the process: linked, they cost every start some 2 ms of
// loading, the window's start included, which takes no digest. These are the functions the
// check calls. They are weak: a test stands in for some of them itself.
#include "app/onuse.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace
{

cu::LibraryOnUse libcrypto("libcrypto.so.3");
cu::LibraryOnUse libssl("libssl.so.3");

} // namespace

extern "C" {

__attribute__((weak)) EVP_MD_CTX *EVP_MD_CTX_new()
{
    CU_ON_USE(libcrypto, EVP_MD_CTX_new);
    return real_EVP_MD_CTX_new();
}

__attribute__((weak)) void EVP_MD_CTX_free(EVP_MD_CTX *ctx)
{
    CU_ON_USE(libcrypto, EVP_MD_CTX_free);
    real_EVP_MD_CTX_free(ctx);
}

__attribute__((weak)) EVP_MD *EVP_MD_fetch(OSSL_LIB_CTX *ctx, const char *algorithm,
                                           const char *properties)
{
    CU_ON_USE(libcrypto, EVP_MD_fetch);
    return real_EVP_MD_fetch(ctx, algorithm, properties);
}

__attribute__((weak)) const EVP_MD *EVP_sha256()
{
    CU_ON_USE(libcrypto, EVP_sha256);
    return real_EVP_sha256();
}

__attribute__((weak)) int EVP_DigestInit_ex(EVP_MD_CTX *ctx, const EVP_MD *type, ENGINE *impl)
{
    CU_ON_USE(libcrypto, EVP_DigestInit_ex);
    return real_EVP_DigestInit_ex(ctx, type, impl);
}

__attribute__((weak)) int EVP_DigestUpdate(EVP_MD_CTX *ctx, const void *d, size_t cnt)
{
    CU_ON_USE(libcrypto, EVP_DigestUpdate);
    return real_EVP_DigestUpdate(ctx, d, cnt);
}

__attribute__((weak)) int EVP_DigestFinal_ex(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *s)
{
    CU_ON_USE(libcrypto, EVP_DigestFinal_ex);
    return real_EVP_DigestFinal_ex(ctx, md, s);
}

__attribute__((weak)) X509 *d2i_X509(X509 **a, const unsigned char **in, long len)
{
    CU_ON_USE(libcrypto, d2i_X509);
    return real_d2i_X509(a, in, len);
}

__attribute__((weak)) void X509_free(X509 *a)
{
    CU_ON_USE(libcrypto, X509_free);
    real_X509_free(a);
}

__attribute__((weak)) int X509_STORE_add_cert(X509_STORE *ctx, X509 *x)
{
    CU_ON_USE(libcrypto, X509_STORE_add_cert);
    return real_X509_STORE_add_cert(ctx, x);
}

__attribute__((weak)) void ERR_clear_error()
{
    CU_ON_USE(libcrypto, ERR_clear_error);
    real_ERR_clear_error();
}

__attribute__((weak)) X509_STORE *SSL_CTX_get_cert_store(const SSL_CTX *ctx)
{
    CU_ON_USE(libssl, SSL_CTX_get_cert_store);
    return real_SSL_CTX_get_cert_store(ctx);
}

} // extern "C"
