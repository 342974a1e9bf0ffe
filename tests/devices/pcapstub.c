/* A stand-in capture library for the loader's failure paths: every entry
   point exists (unless PCAPSTUB_NO_INJECT is defined) and every call fails. */
#include <stddef.h>
#include <string.h>

/* Offers the entry points of a capture library with none of the function behind them. Calls with a
   status result return -1, those with a pointer result return NULL, and those given an error
   buffer also fill it through fail(). The types stay incomplete because nothing here looks inside
   them. */
typedef struct pcap pcap_t;
struct pcap_if;
struct bpf_program;

/* The caller's buffer must hold 22 bytes, 21 characters and the final zero; a null pointer is
   skipped. */
static void fail(char *pError)
{
    if (pError)
        strcpy(pError, "stub: no capture here");
}

/* The list is set to NULL as well, so the caller's pointer is not left uninitialised. */
int pcap_findalldevs(struct pcap_if **ppDevices, char *pError) { *ppDevices = NULL; fail(pError); return -1; }
void pcap_freealldevs(struct pcap_if *pDevices) { (void)pDevices; }
char *pcap_lookupdev(char *pError) { fail(pError); return NULL; }
pcap_t *pcap_open_live(const char *d, int s, int p, int t, char *pError) { (void)d; (void)s; (void)p; (void)t; fail(pError); return NULL; }
int pcap_lookupnet(const char *d, unsigned *n, unsigned *m, char *pError) { (void)d; (void)n; (void)m; fail(pError); return -1; }
int pcap_compile(pcap_t *h, struct bpf_program *f, const char *s, int o, unsigned m) { (void)h; (void)f; (void)s; (void)o; (void)m; return -1; }
int pcap_setfilter(pcap_t *h, struct bpf_program *f) { (void)h; (void)f; return -1; }
int pcap_loop(pcap_t *h, int c, void *cb, unsigned char *u) { (void)h; (void)c; (void)cb; (void)u; return -1; }
int pcap_dispatch(pcap_t *h, int c, void *cb, unsigned char *u) { (void)h; (void)c; (void)cb; (void)u; return -1; }
void pcap_breakloop(pcap_t *h) { (void)h; }
void pcap_close(pcap_t *h) { (void)h; }
int pcap_sendpacket(pcap_t *h, const unsigned char *b, int n) { (void)h; (void)b; (void)n; return -1; }
#ifndef PCAPSTUB_NO_INJECT
/* With PCAPSTUB_NO_INJECT only this symbol is absent, so looking it up fails while the others
   resolve. */
int pcap_inject(pcap_t *h, const void *b, size_t n) { (void)h; (void)b; (void)n; return -1; }
#endif
