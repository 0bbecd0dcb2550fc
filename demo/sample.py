"""The demo congregation: an offline pass and a snapshot of people and events.

The people are the same on every run (a fixed seed); the dates follow today,
so that the offline check-in page always finds a service on the day it is
opened.
"""

import datetime
import random

CHURCH = "Grace Community Church (demo)"
BUSINESS_ID = "demo-grace-community"

# First and last names by language, so that search can be tried with accents,
# names in any order and names from many places.
NAMES = {
    "English": (["James", "Mary", "John", "Patricia", "Robert", "Jennifer", "Michael", "Linda", "David",
                 "Elizabeth", "William", "Susan", "Grace", "Daniel", "Ruth", "Samuel", "Hannah", "Joshua"],
                ["Smith", "Johnson", "Williams", "Brown", "Taylor", "Wilson", "Thompson", "Walker", "Hughes",
                 "Bennett", "Fletcher", "Cooper"]),
    "Spanish": (["José", "María", "Inés", "Joaquín", "Lucía", "Martín", "Sofía", "Andrés", "Begoña", "Ramón",
                 "Núria", "Íñigo", "Adrián", "Jesús"],
                ["García", "Fernández", "González", "Rodríguez", "López", "Martínez", "Sánchez", "Pérez",
                 "Gómez", "Muñoz", "Jiménez", "Ibáñez", "Peña"]),
    "Portuguese": (["João", "Conceição", "Sebastião", "Luís", "Antônio", "Graça", "Tomás", "Benedita",
                    "Estêvão", "Lúcia"],
                   ["Conceição", "Gonçalves", "Magalhães", "Assunção", "Araújo", "Brandão", "Simões",
                    "Guimarães", "Falcão", "Loureiro"]),
    "French": (["Émile", "Hélène", "François", "Cécile", "Jérôme", "Anaïs", "Zoé", "Noël", "Gaëlle", "Loïc",
                "Thérèse", "Benoît"],
               ["Lefèvre", "Bélanger", "Girard", "Dubois", "Côté", "Léger", "Moreau", "Gagné", "Bérubé",
                "Mercier", "Rousseau"]),
    "German": (["Jürgen", "Björn", "Günther", "Jörg", "Käthe", "Lena", "Matthias", "Ursula", "Sören",
                "Annelie"],
               ["Müller", "Schröder", "Köhler", "Weiß", "Groß", "Bäcker", "Schäfer", "Krüger", "Vogel",
                "Böhm"]),
    "Polish and Czech": (["Łukasz", "Małgorzata", "Paweł", "Agnieszka", "Wojciech", "Zofia", "Jiří",
                          "Tomáš", "Kateřina", "Radek"],
                         ["Wiśniewski", "Wójcik", "Kowalczyk", "Zieliński", "Dąbrowski", "Nowák",
                          "Dvořák", "Novotný", "Černá", "Svoboda"]),
    "Nordic": (["Åsa", "Øystein", "Sigrún", "Bjørn", "Märta", "Ingrid", "Halldór", "Søren", "Ása", "Eirik"],
               ["Ødegård", "Sæther", "Håkansson", "Jónsdóttir", "Lindqvist", "Ångström", "Østergaard",
                "Bjarnason"]),
    "Hungarian and Turkish": (["Zoltán", "Erzsébet", "Gábor", "Ágnes", "Ömer", "Çağla", "Şükrü", "Gül",
                               "Ayşe", "Tünde"],
                              ["Szabó", "Tóth", "Varga", "Horváth", "Öztürk", "Yıldız", "Çelik", "Şahin",
                               "Doğan", "Kovács"]),
    "Yoruba and Igbo": (["Adébáyọ̀", "Olúwaseun", "Fúnmiláyọ̀", "Chinedu", "Ngozi", "Ìfẹ́olúwa",
                         "Oluwatoyin", "Chiamaka", "Tèmítọ́pẹ́", "Emeka"],
                        ["Adéyẹmí", "Ọládipọ̀", "Okonkwo", "Nwosu", "Babátúndé", "Eze", "Ogunlẹ́yẹ",
                         "Obi", "Àjàyí"]),
    "Swahili": (["Amani", "Baraka", "Neema", "Juma", "Zawadi", "Imani", "Rehema", "Tumaini"],
                ["Mwangi", "Otieno", "Wanjiku", "Njoroge", "Mutua", "Kamau", "Achieng"]),
    "Vietnamese": (["Nguyễn Thị", "Phương", "Đức", "Hà", "Thảo", "Quỳnh", "Tuấn", "Hương", "Dũng"],
                   ["Nguyễn", "Trần", "Lê", "Phạm", "Huỳnh", "Đặng", "Vũ", "Bùi", "Đỗ"]),
    "Korean and Filipino": (["Ji-woo", "Min-jun", "Seo-yeon", "Ha-eun", "Maricel", "Jericho", "Niño",
                             "Rosario", "Dolores"],
                            ["Kim", "Lee", "Park", "Choi", "Dela Cruz", "Santos", "Reyes", "Bautista",
                             "Magsaysay"]),
}

PEOPLE_COUNT = 500
EVENT_TYPES = ["Sunday Service", "Midweek Service", "Youth Service", "Prayer Meeting"]
BRANCHES = [{"id": "b-central", "name": "Central"}, {"id": "b-riverside", "name": "Riverside"}]


def utc_text(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def people():
    """About 500 people, the same on every run."""
    rng = random.Random(17)
    languages = list(NAMES)
    result = []
    for n in range(PEOPLE_COUNT):
        firsts, lasts = NAMES[languages[n % len(languages)]]
        person = {
            "id": "p-%04d" % (n + 1),
            "first_name": rng.choice(firsts),
            "last_name": rng.choice(lasts),
            "branch_id": BRANCHES[n % 3 == 2]["id"],
        }
        # Most members have a member number and a phone; not all.
        if n % 9:
            person["member_uid"] = "GC-%04d" % (1000 + n)
        if n % 7:
            person["phone_last4"] = "%04d" % rng.randrange(10000)
        result.append(person)
    # A few names that the search examples below rely on.
    result[0].update(first_name="John", last_name="Smith", phone_last4="1234")
    result[1].update(first_name="José", last_name="Núñez")
    result[2].update(first_name="Zoë", last_name="")
    return result


def events(today):
    """Services around today: today's own, the last and the next Sunday, the
    Wednesday of this week and Friday's youth night."""
    def day(offset):
        return (today + datetime.timedelta(days=offset)).isoformat()

    last_sunday = -((today.weekday() + 1) % 7)
    wednesday = 2 - today.weekday()
    return [
        {"id": "e-today", "name": "Prayer and Praise", "date": day(0), "time": "18:30",
         "branch_id": "b-central"},
        {"id": "e-last-sunday", "name": "Morning Worship", "date": day(last_sunday), "time": "09:00",
         "branch_id": "b-central"},
        {"id": "e-next-sunday", "name": "Morning Worship", "date": day(last_sunday + 7), "time": "09:00",
         "branch_id": "b-central"},
        {"id": "e-riverside", "name": "Riverside Evening Service", "date": day(last_sunday + 7),
         "time": "17:00", "branch_id": "b-riverside"},
        {"id": "e-midweek", "name": "Midweek Bible Study", "date": day(wednesday), "time": "19:00"},
        {"id": "e-youth", "name": "Youth Night", "date": day(4 - today.weekday())},
    ]


def offline_pass(now, days=14):
    """The pass that lets this computer check people in for two weeks."""
    return {
        "business_id": BUSINESS_ID,
        "expires_at": utc_text(now + datetime.timedelta(days=days)),
        "sig": "demo-signature (the program carries it, the service would check it)",
        "church": CHURCH,
    }


def snapshot(now, today):
    return {
        "generated_at": utc_text(now),
        "church": CHURCH,
        "people": people(),
        "events": events(today),
        "event_types": EVENT_TYPES,
        "branches": BRANCHES,
    }


def pass_and_snapshot(now=None, today=None):
    now = now or datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    today = today or datetime.date.today()
    return {"pass": offline_pass(now), "snapshot": snapshot(now, today)}


if __name__ == "__main__":
    import json
    import sys
    sys.stdout.buffer.write(json.dumps(pass_and_snapshot(), ensure_ascii=False).encode("utf-8"))
