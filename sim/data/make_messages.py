#!/usr/bin/python3
# Makes the stored messages of the simulated handset's profiles: PDUs built by
# an independent encoder (python3-gammu), checked by its decoder, printed as
# "message = index,status,pdu-hex" lines for a [messages MEM] section.
# usage: /usr/bin/python3 sim/data/make_messages.py
import datetime
import gammu

SMSC = {'Number': '+491710760000', 'Location': 0}
WHEN = datetime.datetime(2005, 1, 14, 9, 30, 0)


def base(**kw):
    d = {'SMSC': SMSC, 'Folder': 1, 'Location': 0, 'InboxFolder': 1, 'State': 'Read', 'Class': -1,
         'DateTime': WHEN, 'SMSCDateTime': WHEN, 'Coding': 'Default_No_Compression'}
    d.update(kw)
    return d


def status_report(mr, recipient, status):
    # python3-gammu cannot encode reports: built by hand (TS 23.040 9.2.2.3),
    # then read back by its decoder below.
    digits = recipient.lstrip('+')
    semi = ''.join(b + a for a, b in zip(digits[0::2], (digits[1::2] + 'F')))
    stamp = '50104190030000'
    return ('0791947101670000' + '06' + '%02X' % mr + '%02X' % len(digits) + '91' +
            semi + stamp + stamp + '%02X' % status)


MESSAGES = [
    # (index, status, pdu hex)
    (1, 1, gammu.EncodePDU(base(Number='+491761234567', Text='Hello from the simulator', Type='Deliver'),
                           'Deliver').hex().upper()),
    (2, 0, gammu.EncodePDU(base(Number='+4989987654', Text='Grüße aus Köln – Ελένη', Type='Deliver',
                                Coding='Unicode_No_Compression', State='UnRead'), 'Deliver').hex().upper()),
    (3, 1, gammu.EncodePDU(base(Number='+491761234567', Text='Price: 5€ [net] {ok}', Type='Deliver'),
                           'Deliver').hex().upper()),
    (4, 2, gammu.EncodePDU(base(Number='+4930123456', Text='Call me back', Type='Submit', Folder=2,
                                State='UnSent'), 'Submit').hex().upper()),
    (5, 3, gammu.EncodePDU(base(Number='+4930123456', Text='On my way', Type='Submit', Folder=2,
                                State='Sent'), 'Submit').hex().upper()),
    (6, 1, status_report(7, '+4930123456', 0)),
]

for index, status, pdu in MESSAGES:
    decoded = gammu.DecodePDU(bytes.fromhex(pdu), True)
    assert decoded['Number'], decoded
    print('message = %d,%d,%s' % (index, status, pdu))
