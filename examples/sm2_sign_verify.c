/* sm2_sign_verify: the smallest complete use of libtevo_client_saf.
 *
 *   sm2_sign_verify CONFIG PIN "text to sign"
 *
 * CONFIG is the name of a signed configuration file in the library's
 * configuration folder ($TEVO_COMMON_APPDATA/TEVO/config/, beside its
 * signature sig_CONFIG); `saftool init` makes one called saftool.xml.
 *
 * The calls, in order:
 *   SAF_Initialize           the application handle, from the configuration
 *   SAF_EnumKeyContainerInfo the containers; their names carry the _T<driver>
 *                            _D<device> suffix and are used exactly as listed
 *   SAF_EnumCertificates     the DER certificates of those containers
 *   SAF_Login                the user PIN of the device holding the container
 *   SAF_GetCertificateInfo   the signing certificate's public key (type 8)
 *   SAF_Hash                 SM3 over Z || data (Z from that key and the ID)
 *   SAF_EccSign              the SM2 signature of the digest, on the device
 *   SAF_EccVerifySignByCert  the signature checked with the certificate
 *   SAF_Logout, the two ...Free calls, SAF_Finalize
 *
 * Exit code 0 when the signature verifies, 1 otherwise. */
#include <stdio.h>
#include <string.h>

#include <saf.h>

#define SM2_KEY_TYPE 1
#define SIGNING_USAGE 2
#define USER_PIN 1

static int failed(const char *call, SGD_UINT32 rv) {
    fprintf(stderr, "%s failed: 0x%08X\n", call, (unsigned)rv);
    return 1;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s CONFIG PIN TEXT\n", argv[0]);
        return 2;
    }
    SGD_UCHAR *pin = (SGD_UCHAR *)argv[2];
    SGD_UCHAR *text = (SGD_UCHAR *)argv[3];
    const SGD_UINT32 textLen = (SGD_UINT32)strlen(argv[3]);
    static const char id[] = "1234567812345678"; /* the default SM2 signer ID */

    SGD_HANDLE app = NULL;
    SGD_UINT32 rv = SAF_Initialize(&app, argv[1]);
    if (rv != SAR_Ok) return failed("SAF_Initialize", rv);

    int status = 1;
    SGD_KEYCONTAINERINFO_ENUMLIST keys;
    SGD_USR_CERT_ENUMLIST certs;
    memset(&keys, 0, sizeof keys);
    memset(&certs, 0, sizeof certs);
    if ((rv = SAF_EnumKeyContainerInfo(app, &keys)) != SAR_Ok) {
        failed("SAF_EnumKeyContainerInfo", rv);
        goto finalize;
    }
    if ((rv = SAF_EnumCertificates(app, &certs)) != SAR_Ok) {
        failed("SAF_EnumCertificates", rv);
        goto free_lists;
    }

    /* The first SM2 container and its signing certificate. */
    SGD_UCHAR *name = NULL, *cert = NULL;
    SGD_UINT32 nameLen = 0, certLen = 0;
    for (SGD_UINT32 i = 0; i < keys.keyPairCount && i < SGD_MAX_COUNT && !name; ++i)
        if (keys.keyType[i] == SM2_KEY_TYPE) {
            name = keys.containerName[i];
            nameLen = keys.containerNameLen[i];
        }
    for (SGD_UINT32 i = 0; name && i < certs.certCount && i < SGD_MAX_COUNT && !cert; ++i)
        if (certs.keyUsage[i] == SIGNING_USAGE && certs.containerNameLen[i] == nameLen &&
            memcmp(certs.containerName[i], name, nameLen) == 0) {
            cert = certs.certificate[i];
            certLen = certs.certificateLen[i];
        }
    if (!cert) {
        fprintf(stderr, "no SM2 container with a signing certificate\n");
        goto free_lists;
    }
    printf("container %.*s\n", (int)nameLen, (const char *)name);

    SGD_UINT32 remaining = 0;
    if ((rv = SAF_Login(app, USER_PIN, name, nameLen, pin, (SGD_UINT32)strlen(argv[2]), &remaining)) != SAR_Ok) {
        fprintf(stderr, "SAF_Login failed: 0x%08X (%u tries left)\n", (unsigned)rv, (unsigned)remaining);
        goto free_lists;
    }

    SGD_UCHAR publicKey[600], digest[32], signature[128];
    SGD_UINT32 publicKeyLen = sizeof publicKey, digestLen = sizeof digest, signatureLen = sizeof signature;
    if ((rv = SAF_GetCertificateInfo(app, cert, certLen, 8, publicKey, &publicKeyLen)) != SAR_Ok) {
        failed("SAF_GetCertificateInfo", rv);
    } else if ((rv = SAF_Hash(SGD_SM3, text, textLen, publicKey, publicKeyLen, (SGD_UCHAR *)id,
                              (SGD_UINT32)strlen(id), digest, &digestLen)) != SAR_Ok) {
        failed("SAF_Hash", rv);
    } else if ((rv = SAF_EccSign(app, name, nameLen, SGD_SM2_1, digest, digestLen, signature, &signatureLen)) !=
               SAR_Ok) {
        failed("SAF_EccSign", rv);
    } else if ((rv = SAF_EccVerifySignByCert(SGD_SM2_1, cert, certLen, digest, digestLen, signature,
                                             signatureLen)) != SAR_Ok) {
        failed("SAF_EccVerifySignByCert", rv);
    } else {
        printf("signature (%u bytes) verifies\n", (unsigned)signatureLen);
        status = 0;
    }
    SAF_Logout(app, USER_PIN);

free_lists:
    SAF_EnumCertificatesFree(app, &certs);
    SAF_EnumKeyContainerInfoFree(app, &keys);
finalize:
    SAF_Finalize(app);
    return status;
}
