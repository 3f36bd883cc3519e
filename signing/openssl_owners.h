// Owners of libcrypto's objects: each is released by its own free function.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace tarvil {

template <auto Free>
struct OpenSslFree {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};

template <typename T, auto Free>
using OpenSslOwner = std::unique_ptr<T, OpenSslFree<Free>>;

using Pkcs7Owner = OpenSslOwner<PKCS7, PKCS7_free>;
using SignerInfoOwner = OpenSslOwner<PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free>;
using TstInfoOwner = OpenSslOwner<TS_TST_INFO, TS_TST_INFO_free>;
using DigestInfoOwner = OpenSslOwner<X509_SIG, X509_SIG_free>;
using BioOwner = OpenSslOwner<BIO, BIO_free_all>;
using BignumOwner = OpenSslOwner<BIGNUM, BN_free>;
using Asn1ObjectOwner = OpenSslOwner<ASN1_OBJECT, ASN1_OBJECT_free>;
using BasicConstraintsOwner = OpenSslOwner<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free>;
using DigestContextOwner = OpenSslOwner<EVP_MD_CTX, EVP_MD_CTX_free>;
using KeyOwner = OpenSslOwner<EVP_PKEY, EVP_PKEY_free>;
using LibraryContextOwner = OpenSslOwner<OSSL_LIB_CTX, OSSL_LIB_CTX_free>;
using ProviderOwner = OpenSslOwner<OSSL_PROVIDER, OSSL_PROVIDER_unload>;

// Memory that libcrypto allocated for the caller (OPENSSL_free is a macro, so no function of
// its own can be named as the deleter).
struct OpenSslMemoryFree {
  void operator()(void* memory) const { OPENSSL_free(memory); }
};
using OpenSslText = std::unique_ptr<char, OpenSslMemoryFree>;
using OpenSslBytes = std::unique_ptr<unsigned char, OpenSslMemoryFree>;

}  // namespace tarvil
