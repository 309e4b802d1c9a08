/* UnitLink.h: the stand-in driver's side of the unit link: one TCP connection to a served unit,
 * kept apart from the driver's kernel headers, which do not mix with Winsock's. */
#ifndef EZUSB_STANDIN_UNIT_LINK_H
#define EZUSB_STANDIN_UNIT_LINK_H

/* Connects to "HOST:PORT" (a unit that `rlx420 serve --tcp` serves); 0 when it cannot. */
int unitLinkConnect(const char *address);
void unitLinkClose(void);

/* One transfer as the unit link protocol carries it: \p out non-zero sends \p length bytes of
 * \p buffer to \p pipe, else receives at most \p length bytes into it. Answers the count the
 * unit gave (0: a failed transfer, also when the link broke). */
unsigned long unitLinkTransfer(int out, unsigned pipe, unsigned char *buffer, unsigned long length);

#endif
