#!/usr/bin/env python3
"""Writes a synthetic miniature of the game's two hosts into a folder, for benchmarks.

Layout: OUT/pvp.qq.com/... and OUT/game.gtimg.cn/..., one file per URL path, so that a
web server with one root per host name serves it. Counts and sizes follow the real
site's order of magnitude (see --help); the names, texts and pictures are made up.
Pictures of one size class share their bytes through hard links, which keeps the site
cheap to build; every file still has its own URL.
"""
import argparse
import json
import os
import random

SURNAMES = "赵钱孙李周吴郑王冯陈褚卫蒋沈韩杨朱秦尤许何吕施张孔曹严华金魏陶姜"
GIVEN = "云风雷霜雪月星辰山河海川林木花叶石玉金光明影剑刀弓琴书画诗酒茶"
SKINS = "战神王者传说勇者守护星空烈焰寒冰幻影天使恶魔机甲武士游侠"
LINES = "我来守护这片土地胜利属于我们准备战斗出发吧不要放弃前进冲锋"


def hero_name(rng):
    return rng.choice(SURNAMES) + rng.choice(GIVEN) + rng.choice(GIVEN)


def words(rng, alphabet, count):
    return "".join(rng.choice(alphabet) for _ in range(count))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def link(source, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        os.remove(path)
    os.link(source, path)


def picture(kind, size, rng):
    head = {"jpg": b"\xff\xd8\xff\xe0\x00\x10JFIF\x00", "png": b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR",
            "mp3": b"ID3\x03\x00\x00\x00\x00\x00\x00"}[kind]
    return head + rng.randbytes(size - len(head))


def js(value):
    """JSON as the site writes it: non-ASCII as \\u escapes, slashes escaped."""
    return json.dumps(value, ensure_ascii=True, separators=(",", ":")).replace("/", "\\/")


def detail_page(cname, story, history, size):
    story_block = (
        '<div class="pop-story" id="story">\n'
        '<div class="pop-hd">\n        英雄故事\n'
        '        <a href="javascript:showDialog.hide();" class="close"></a>\n    </div>\n'
        '    <div class="pop-bd">\n        ' + story + "</div>\n</div>\n")
    history_block = (
        '<div class="pop-story" id="history">\n'
        '<div class="pop-hd">\n        历史上的TA\n'
        '        <a href="javascript:showDialog.hide();" class="close"></a>\n    </div>\n'
        '    <div class="pop-bd">\n        <p>' + history + "</p>\n    </div>\n</div>\n") if history else (
        '<div class="pop-story" id="history">\n</div>\n')
    head = ('<!DOCTYPE html>\n<html>\n<head>\n<meta charset="gbk">\n<title>王者荣耀' + cname +
            "-王者荣耀官网网站-腾讯游戏</title>\n</head>\n<body>\n")
    filler_line = '<div class="filler"><span>王者荣耀 英雄 技能 皮肤 装备 铭文</span></div>\n'
    body = story_block + history_block + "</body>\n</html>\n"
    filler = ""
    while len((head + filler + body).encode("gbk")) < size:
        filler += filler_line
    return (head + filler + body).encode("gbk")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--heroes", type=int, default=150)
    parser.add_argument("--items", type=int, default=200)
    parser.add_argument("--inscriptions", type=int, default=300)
    parser.add_argument("--skins", type=int, default=8, help="average skins per hero")
    parser.add_argument("--voices", type=int, default=40, help="voice lines per hero, over 4 skins")
    parser.add_argument("--scale", type=float, default=1.0, help="multiplies every file size")
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    site = os.path.join(args.out, "pvp.qq.com")
    images = os.path.join(args.out, "game.gtimg.cn")
    pool = os.path.join(args.out, ".pool")
    sizes = {"poster": 600_000, "mobile": 400_000, "small": 20_000, "head": 20_000, "skill": 10_000,
             "icon": 15_000, "voice": 40_000, "card": 300_000, "page": 50_000}
    sizes = {k: max(64, int(v * args.scale)) for k, v in sizes.items()}
    sources = {}
    for name, kind in [("poster", "jpg"), ("mobile", "jpg"), ("small", "jpg"), ("head", "jpg"), ("skill", "png"),
                       ("icon", "jpg"), ("mingicon", "png"), ("voice", "mp3"), ("card", "png")]:
        size = sizes.get(name, sizes["icon"])
        sources[name] = os.path.join(pool, name)
        write(sources[name], picture(kind, size, rng))

    img = "images/yxzj/img201606"
    heroes = []
    cards = []
    files = 0
    for h in range(args.heroes):
        ename = 105 + h
        cname = hero_name(rng)
        heroes.append({"ename": ename, "cname": cname, "title": words(rng, GIVEN, 4),
                       "hero_type": rng.randint(1, 6), **({"hero_type2": rng.randint(1, 6)} if h % 3 == 0 else {})})
        base = os.path.join(images, img, "heroimg", str(ename))
        link(sources["head"], os.path.join(base, f"{ename}.jpg"))
        skins = max(1, args.skins + rng.randint(-3, 3))
        for n in range(1, skins + 1):
            link(sources["poster"], os.path.join(base, f"{ename}-bigskin-{n}.jpg"))
            link(sources["mobile"], os.path.join(base, f"{ename}-mobileskin-{n}.jpg"))
            link(sources["small"], os.path.join(base, f"{ename}-smallskin-{n}.jpg"))
        for m in range(5):
            link(sources["skill"], os.path.join(base, f"{ename}{m}0.png"))
        files += 1 + 3 * skins + 5

        story = "".join(f"<p>{words(rng, LINES, 40)}，{words(rng, LINES, 30)}。</p> " for _ in range(6))
        history = words(rng, LINES, 200) if h % 5 else ""
        write(os.path.join(site, "web201605", "herodetail", f"{ename}.shtml"),
              detail_page(cname, story, history, sizes["page"]))

        voice_skins = []
        per_skin = max(1, args.voices // 4)
        for s in range(4):
            lines = []
            for v in range(per_skin):
                path = f"{img}/voice/{ename}/{s}_{v}.mp3"
                link(sources["voice"], os.path.join(images, path))
                lines.append({"yywjzt_5304": f"//game.gtimg.cn/{path}", "yywbzt_1517": f"{words(rng, LINES, 6)}{v}"})
            voice_skins.append({"pfmczt_7754": words(rng, SKINS, 4) + str(s), "yylbzt_9132": lines})
        files += 4 * per_skin
        write(os.path.join(site, "zlkdatasys", "yuzhouzhan", "herovoice", f"{ename}.json"),
              js({"dqpfyy_5403": voice_skins}).encode())

        card_path = f"{img}/card/{ename}.png"
        link(sources["card"], os.path.join(images, card_path))
        cards.append({"yxid_a7": str(ename), "pfspfm_94": f"//game.gtimg.cn/{card_path}"})
        files += 1

    write(os.path.join(site, "web201605", "js", "herolist.json"),
          json.dumps(heroes, ensure_ascii=False).encode("utf-8"))
    write(os.path.join(site, "zlkdatasys", "data_zlk_lb.json"), ("createList(" + js({"yylb_34": cards}) + ")").encode())

    items = []
    for i in range(args.items):
        item_id = 1100 + i
        items.append({"item_id": item_id, "item_name": words(rng, GIVEN, 3) + str(i), "item_type": rng.choice([1, 2, 3, 4, 5, 7]),
                      "price": 100 + i, "total_price": 300 + i})
        link(sources["icon"], os.path.join(images, img, "itemimg", f"{item_id}.jpg"))
    write(os.path.join(site, "web201605", "js", "item.json"), json.dumps(items, ensure_ascii=False).encode("utf-8"))

    inscriptions = []
    for i in range(args.inscriptions):
        ming_id = 1500 + i
        inscriptions.append({"ming_id": ming_id, "ming_name": words(rng, SKINS, 2) + str(i),
                             "ming_type": rng.choice(["red", "yellow", "blue"]), "ming_grade": "5",
                             "ming_des": "<p>物理攻击+0.9</p><p>攻速+1%</p>"})
        link(sources["mingicon"], os.path.join(images, img, "mingwen", f"{ming_id}.png"))
    write(os.path.join(site, "web201605", "js", "ming.json"), json.dumps(inscriptions, ensure_ascii=False).encode("utf-8"))
    files += args.items + args.inscriptions
    print(f"site in {args.out}: {args.heroes} heroes, {files} files to download")


if __name__ == "__main__":
    main()
