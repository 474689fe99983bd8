#!/usr/bin/python3
"""The vCard 2.1 / vCalendar 1.0 corpus our reader is tested on must be
accepted by python3-vobject as well, with the values our tests expect."""
import os
import sys

import vobject


def read(path):
    with open(path, 'rb') as f:
        text = f.read().decode('utf-8')
    # vCard 2.1 quoted-printable soft breaks need allowQP.
    return list(vobject.readComponents(text, allowQP=True))


def main(folder):
    cards = read(os.path.join(folder, 'contacts.vcf'))
    assert len(cards) == 3, len(cards)
    first = cards[0]
    assert first.n.value.family == 'Doe' and first.n.value.given == 'John', first.n.value
    assert [t.value for t in first.tel_list] == ['+49 170 1234567', '+49 30 7654321']
    assert first.note.value == 'First line\r\nSecond line with a soft break and snake_case=1', repr(first.note.value)
    assert first.adr.value.street == 'Hauptstraße 5' and first.adr.value.city == 'München', first.adr.value
    assert first.contents['x-irmc-luid'][0].value == '000123'
    assert cards[1].n.value.family == 'Müller', cards[1].n.value
    assert cards[1].photo.value[:6] == b'GIF89a', cards[1].photo.value[:6]
    assert cards[2].n.value.family == '山田'

    cals = read(os.path.join(folder, 'calendar.vcs'))
    assert len(cals) == 1, len(cals)
    cal = cals[0]
    events = cal.contents.get('vevent', [])
    todos = cal.contents.get('vtodo', [])
    assert len(events) == 2 and len(todos) == 1, (len(events), len(todos))
    assert events[0].description.value.startswith('Agenda:\r\n1. Status'), repr(events[0].description.value)
    assert events[0].description.value.endswith('which will take a while')
    assert events[1].summary.value == 'Grüße', events[1].summary.value
    assert todos[0].summary.value == 'Write report'
    print('vobject accepts the corpus')


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
