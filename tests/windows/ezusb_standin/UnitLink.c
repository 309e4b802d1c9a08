/* UnitLink.c: the unit link protocol, host side, over Winsock: request kind, pipe and length,
 * then the unit's count (and for a transfer in, its bytes). */
#include "UnitLink.h"

#include <string.h>
#include <winsock2.h>
#include <ws2tcpip.h>

/* Carries bulk transfers to a served unit over a single TCP connection, whose socket all functions
   here share. A connect must succeed first; each transfer is then one complete exchange of request
   and answer. If an exchange breaks midway the link is closed, because the next answer could no
   longer be found in the stream, and transfers answer 0 until a new connect. Nothing here locks,
   so callers must keep exchanges from overlapping. */
static SOCKET g_link = INVALID_SOCKET;

static void putLe32(unsigned char *at, unsigned long value) {
    int i;
    for (i = 0; i < 4; ++i) at[i] = (unsigned char)(value >> (8 * i));
}

static unsigned long getLe32(const unsigned char *at) {
    /* The casts come before the shifts, as a byte of 0x80 or more shifted by 24 would not fit a
       signed int. */
    return (unsigned long)at[0] | (unsigned long)at[1] << 8 | (unsigned long)at[2] << 16 |
           (unsigned long)at[3] << 24;
}

static int sendAll(const unsigned char *data, unsigned long size) {
    while (size > 0) {
        /* send may take only part of the data, so the loop goes on from the first unsent byte. */
        const int n = send(g_link, (const char *)data, (int)size, 0);
        if (n <= 0) return 0;
        data += n;
        size -= (unsigned long)n;
    }
    return 1;
}

static int recvAll(unsigned char *data, unsigned long size) {
    while (size > 0) {
        const int n = recv(g_link, (char *)data, (int)size, 0);
        /* 0 means the unit closed the connection, a failure too while bytes are still due. */
        if (n <= 0) return 0;
        data += n;
        size -= (unsigned long)n;
    }
    return 1;
}

int unitLinkConnect(const char *address) {
    char host[64];
    const char *colon = strrchr(address, ':');
    struct addrinfo hints, *found = NULL;
    WSADATA data;
    BOOL noDelay = TRUE;
    /* The host may have at most 63 characters, leaving room for the terminator. */
    if (colon == NULL || (size_t)(colon - address) >= sizeof host) return 0;
    memcpy(host, address, (size_t)(colon - address));
    host[colon - address] = '\0';
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host, colon + 1, &hints, &found) != 0 || found == NULL) return 0;
    g_link = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (g_link != INVALID_SOCKET && connect(g_link, found->ai_addr, (int)found->ai_addrlen) != 0) {
        closesocket(g_link);
        g_link = INVALID_SOCKET;
    }
    freeaddrinfo(found);
    if (g_link == INVALID_SOCKET) return 0;
    /* Head and data go out in separate sends; without this the second could wait for the first to
       be acknowledged. */
    setsockopt(g_link, IPPROTO_TCP, TCP_NODELAY, (const char *)&noDelay, sizeof noDelay);
    return 1;
}

void unitLinkClose(void) {
    if (g_link != INVALID_SOCKET) closesocket(g_link);
    g_link = INVALID_SOCKET;
}

unsigned long unitLinkTransfer(int out, unsigned pipe, unsigned char *buffer,
                               unsigned long length) {
    unsigned char head[8], count[4];
    unsigned long got;
    if (g_link == INVALID_SOCKET) return 0;
    head[0] = out ? 1 : 2;
    head[1] = (unsigned char)pipe;
    head[2] = head[3] = 0;
    /* Sending 584 bytes to pipe 0 gives the head 01 00 00 00 48 02 00 00. */
    putLe32(head + 4, length);
    if (!sendAll(head, sizeof head) || (out && !sendAll(buffer, length)) || !recvAll(count, 4)) {
        unitLinkClose();
        return 0;
    }
    got = getLe32(count);
    if (out) return got;
    /* A count above length would overrun the buffer. A count of 0 reads nothing and keeps the link
       open, so a failed transfer need not end the connection. */
    if (got > length || !recvAll(buffer, got)) {
        unitLinkClose();
        return 0;
    }
    return got;
}
