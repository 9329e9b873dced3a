SCORE: total_score fa_atr description
SCORE: -1.5 2 a
SCORE: nan 1 b
SCORE: x
SCORE:
SCORE: 3 4 c