<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title></title></head><body></body></html>
