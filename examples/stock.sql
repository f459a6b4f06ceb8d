-- The example's table, and two items that an earlier count already loaded: the run updates
-- these and inserts the others.
CREATE DATABASE IF NOT EXISTS plinth_demo CHARACTER SET utf8mb4;
USE plinth_demo;
DROP TABLE IF EXISTS stock;
CREATE TABLE stock (
  item_no   VARCHAR(6) NOT NULL PRIMARY KEY,
  warehouse CHAR(2),
  descr     VARCHAR(40),
  qty       INT,
  counted   DATE,
  min_qty   INT,
  on_order  CHAR(1),
  shelf     VARCHAR(10),
  loaded    DATE
) CHARACTER SET utf8mb4;
INSERT INTO stock (item_no, warehouse, descr, qty, counted, min_qty, on_order, shelf, loaded) VALUES
  ('A1001', '01', 'כסא משרדי', 97, '2026-11-30', 50, 'Y', 'A-01', '2026-11-30'),
  ('B2001', '02', 'עט ג''ל כחול', 512, '2026-11-30', 100, 'N', 'K-02', '2026-11-30');
